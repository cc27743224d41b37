// KQ308_VIRTUAL_DEVICE syntax.
#include <gtest/gtest.h>

#include "device/virtual/VirtualHidBackend.h"

using kq308::ParseVirtualDeviceList;
using kq308::VirtualDeviceConfig;

TEST(VirtualDeviceList, KindsAndOptions) {
    std::vector<VirtualDeviceConfig> d;
    std::string error;
    ASSERT_TRUE(ParseVirtualDeviceList(
        "primary:len=65:fail-write=3, legacy:denied,legacy2:fail-open,legacy3:unplug=7:appear=250,other:in=33:long-path",
        d, error))
        << error;
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].vendorId, 0x0E8F);
    EXPECT_EQ(d[0].productId, 0x310D);
    EXPECT_EQ(d[0].outputReportLength, 65);
    EXPECT_EQ(d[0].failWrite, 3);
    EXPECT_EQ(d[1].productId, 0x0120);
    EXPECT_TRUE(d[1].denied);
    EXPECT_EQ(d[2].productId, 0x1338);
    EXPECT_TRUE(d[2].failOpen);
    EXPECT_EQ(d[3].vendorId, 0x7545);
    EXPECT_EQ(d[3].productId, 0x1369);
    EXPECT_EQ(d[3].unplug, 7);
    EXPECT_EQ(d[3].appearMs, 250);
    EXPECT_EQ(d[4].inputReportLength, 33);
    EXPECT_TRUE(d[4].longPath);
    EXPECT_EQ(d[4].outputReportLength, 9);
    EXPECT_EQ(d[4].failWrite, -1);

    ASSERT_TRUE(ParseVirtualDeviceList("  ", d, error));
    EXPECT_TRUE(d.empty());
}

TEST(VirtualDeviceList, InvalidListsAreErrorsAndChangeNothing) {
    const char* bad[] = {"primery",        "primary,",         "primary:len",  "primary:len=x",
                         "primary:len=-1", "primary:fail-open=1", "primary:speed=3", "primary:len=9a",
                         ",primary",       "primary:unplug="};
    for (const char* deviceList : bad) {
        std::vector<VirtualDeviceConfig> d(1);
        d[0].kind = "kept";
        std::string error;
        EXPECT_FALSE(ParseVirtualDeviceList(deviceList, d, error)) << deviceList;
        EXPECT_FALSE(error.empty()) << deviceList;
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].kind, "kept");
        EXPECT_EQ(kq308::CreateVirtualHidBackend(deviceList, error), nullptr) << deviceList;
    }
}
