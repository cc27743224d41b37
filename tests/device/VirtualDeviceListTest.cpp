// KQ308_VIRTUAL_DEVICE syntax.
#include <gtest/gtest.h>

#include "device/virtual/VirtualHidBackend.h"

using kq308::ParseVirtualDeviceList;
using kq308::VirtualDeviceConfig;

TEST(VirtualDeviceList, KindsAndOptions) {
    std::vector<VirtualDeviceConfig> d;
    std::string error;
    // The blank after the first comma belongs to the input: space around an entry must not spoil
    // its kind.
    ASSERT_TRUE(
        ParseVirtualDeviceList("primary:len=65:fail-write=3:denied=400, "
                               "legacy:denied,legacy2:fail-open,legacy3:unplug=7:appear=250,other:in=33:long-path",
                               d, error))
        << error;
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].vendorId, 0x0E8F);
    EXPECT_EQ(d[0].productId, 0x310D);
    EXPECT_EQ(d[0].outputReportLength, 65);
    EXPECT_EQ(d[0].failWrite, 3);
    // With a value, denied=400 fills deniedMs and leaves the flag false; the bare word, as in the
    // next entry, sets the flag.
    EXPECT_FALSE(d[0].denied);
    EXPECT_EQ(d[0].deniedMs, 400);
    EXPECT_EQ(d[1].productId, 0x0120);
    EXPECT_TRUE(d[1].denied);
    EXPECT_EQ(d[2].productId, 0x1338);
    EXPECT_TRUE(d[2].failOpen);
    EXPECT_EQ(d[3].vendorId, 0x7545);
    EXPECT_EQ(d[3].productId, 0x1369);
    EXPECT_EQ(d[3].unplug, 7);
    ASSERT_EQ(d[3].presence.size(), 1u);
    EXPECT_EQ(d[3].presence[0].appearMs, 250);
    // -1 means the window has no end, since no leave= follows the appear=.
    EXPECT_EQ(d[3].presence[0].leaveMs, -1);
    EXPECT_EQ(d[4].inputReportLength, 33);
    EXPECT_TRUE(d[4].longPath);
    // Without len= an entry keeps 9 bytes, the report id and eight of data; without fail-write= it
    // keeps -1.
    EXPECT_EQ(d[4].outputReportLength, 9);
    EXPECT_EQ(d[4].failWrite, -1);
    ASSERT_EQ(d[4].presence.size(), 1u);  // present from the start, for good
    EXPECT_EQ(d[4].presence[0].appearMs, 0);
    EXPECT_EQ(d[4].presence[0].leaveMs, -1);
    EXPECT_EQ(d[4].serial, "");
    EXPECT_EQ(d[4].location, "");

    // A blank list is valid and means no devices. The vector still holds the five from above, so
    // this also shows that a successful parse replaces the old contents.
    ASSERT_TRUE(ParseVirtualDeviceList("  ", d, error));
    EXPECT_TRUE(d.empty());
}

TEST(VirtualDeviceList, InvalidListsAreErrorsAndChangeNothing) {
    const char* bad[] = {"primery", "primary,", "primary:len", "primary:len=x", "primary:len=-1", "primary:fail-open=1",
                         "primary:speed=3", "primary:len=9a", ",primary", "primary:unplug=", "primary:denied=0",
                         "primary:denied=",
                         // identity needs a value
                         "primary:serial", "primary:serial=", "primary:location= ",
                         // presence windows must alternate and move forward in time
                         "primary:appear=100:appear=200", "primary:leave=100:leave=200", "primary:appear=500:leave=500",
                         "primary:appear=500:leave=400", "primary:leave=300:appear=300", "primary:leave=300:appear=200",
                         "primary:leave=0", "primary:leave=-5", "primary:leave=x"};
    for (const char* deviceList : bad) {
        // One marked entry goes in, so a parser that cleared or appended to the vector before it
        // met the error would be caught.
        std::vector<VirtualDeviceConfig> d(1);
        d[0].kind = "kept";
        std::string error;
        EXPECT_FALSE(ParseVirtualDeviceList(deviceList, d, error)) << deviceList;
        EXPECT_FALSE(error.empty()) << deviceList;
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].kind, "kept");
        // The factory must refuse the same lists. Its error text is not checked here, as the
        // string is already filled by the parse above.
        EXPECT_EQ(kq308::CreateVirtualHidBackend(deviceList, error), nullptr) << deviceList;
    }
}

TEST(VirtualDeviceList, IdentityAndPresenceWindows) {
    std::vector<VirtualDeviceConfig> d;
    std::string error;
    ASSERT_TRUE(
        ParseVirtualDeviceList("primary:serial=KQ-0001:location=1-2.3:leave=3000:appear=5000:leave=9000:"
                               "appear=12000,primary:serial=KQ-0001:appear=10000,legacy:leave=40",
                               d, error))
        << error;
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].serial, "KQ-0001");
    EXPECT_EQ(d[0].location, "1-2.3");
    // A list that opens with leave= implies presence from 0, so leave=3000 closes {0, 3000}. Each
    // later appear= opens a window and the next leave= closes it: 5000 to 9000, then 12000 with no
    // end, hence -1.
    const std::vector<std::pair<long, long>> expected{{0, 3000}, {5000, 9000}, {12000, -1}};
    std::vector<std::pair<long, long>> windows;
    for (const auto& w : d[0].presence) windows.emplace_back(w.appearMs, w.leaveMs);
    EXPECT_EQ(windows, expected);
    // The second entry repeats the first one's serial and is accepted as a device of its own. Its
    // leading appear= moves the start to 10000 instead of adding a window at 0.
    ASSERT_EQ(d[1].presence.size(), 1u);
    EXPECT_EQ(d[1].presence[0].appearMs, 10000);
    EXPECT_EQ(d[1].location, "");
    ASSERT_EQ(d[2].presence.size(), 1u);
    EXPECT_EQ(d[2].presence[0].appearMs, 0);
    EXPECT_EQ(d[2].presence[0].leaveMs, 40);
}
