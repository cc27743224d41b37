// CHidDevice's walk over the HID layer, on virtual devices.
#include <gtest/gtest.h>

#include "DebugCapture.h"
#include "device/HidDevice.h"
#include "device/virtual/VirtualHidBackend.h"

using kq308::VirtualHidBackend;

namespace {
// The tests run CHidDevice against a VirtualHidBackend built from a device-list string, then
// compare what the device says with what the backend counted at a list position: opens, open
// connections and writes. The two number devices differently. Backend counters and "virtual:N"
// paths use the position in the whole list, from 0, while the third argument of Open counts
// matching devices that could be opened. The device works on the backend by reference, so a test
// declares the backend first and it outlives the device.
std::unique_ptr<VirtualHidBackend> Backend(const char* deviceList) {
    std::string error;
    auto backend = kq308::CreateVirtualHidBackend(deviceList, error);
    EXPECT_TRUE(backend) << error;
    return backend;
}
constexpr std::uint16_t kVid = 0x0E8F;
constexpr std::uint16_t kPid = 0x310D;
}  // namespace

TEST(HidDevice, NoDeviceEndsTheWalkWithOneText) {
    DebugCapture debug;
    auto backend = Backend("");
    CHidDevice device(*backend);
    EXPECT_EQ(device.Open(kVid, kPid, 0), 0);
    EXPECT_FALSE(device.IsOpen());
    // Comparing the whole list of texts, not a count, also shows that nothing else was reported.
    EXPECT_EQ(debug.Texts(), std::vector<std::string>{kEndOfList});
}

TEST(HidDevice, OrdinalsFollowEnumerationOrderAndUnrelatedDevicesAreNeverOpened) {
    DebugCapture debug;
    auto backend = Backend("other,primary:len=33,other,primary:len=65");
    CHidDevice device(*backend);

    ASSERT_EQ(device.Open(kVid, kPid, 0), 1);
    // Ordinal 0 is the first primary, which stands at position 1 behind an unrelated device.
    EXPECT_STREQ(device.GetDevicePath(), "virtual:1");
    EXPECT_EQ(device.GetOutputReportLength(), 33);
    // The walk stopped at its match, so it did not reach the end of the list.
    EXPECT_EQ(debug.Count(kEndOfList), 0);
    device.Close();

    ASSERT_EQ(device.Open(kVid, kPid, 1), 1);
    EXPECT_STREQ(device.GetDevicePath(), "virtual:3");
    EXPECT_EQ(device.GetAttributes().vendorId, kVid);
    EXPECT_EQ(device.GetAttributes().productId, kPid);
    EXPECT_EQ(device.GetOutputReportLength(), 65);
    // The first primary was opened while counting, and closed again.
    EXPECT_EQ(backend->OpenCount(1), 2);
    EXPECT_EQ(backend->OpenConnections(1), 0);
    EXPECT_EQ(backend->OpenConnections(3), 1);
    device.Close();

    // Two primaries exist, so ordinal 2 runs off the end. The count of 1 below covers all three
    // walks: the first two ended at a match.
    EXPECT_EQ(device.Open(kVid, kPid, 2), 0);
    EXPECT_EQ(debug.Count(kEndOfList), 1);
    // Still zero after three walks: ids are compared without opening the device.
    EXPECT_EQ(backend->OpenCount(0), 0);
    EXPECT_EQ(backend->OpenCount(2), 0);
}

TEST(HidDevice, DeviceThatCannotBeOpenedUsesNoOrdinal) {
    for (const char* deviceList : {"primary:fail-open,primary", "primary:denied,primary", "primary:busy,primary"}) {
        auto backend = Backend(deviceList);
        CHidDevice device(*backend);
        ASSERT_EQ(device.Open(kVid, kPid, 0), 1) << deviceList;
        EXPECT_STREQ(device.GetDevicePath(), "virtual:1") << deviceList;
        // The failure met at position 0 must not linger once a later device has opened.
        EXPECT_TRUE(device.GetLastError().empty());
        device.Close();
        // With one primary that opens, ordinal 1 has nothing left to name.
        EXPECT_EQ(device.Open(kVid, kPid, 1), 0) << deviceList;
    }
    auto denied = Backend("primary:denied");
    CHidDevice device(*denied);
    EXPECT_EQ(device.Open(kVid, kPid, 0), 0);
    EXPECT_NE(device.GetLastError().find("no permission"), std::string::npos) << device.GetLastError();
}

TEST(HidDevice, PathTooLongIsSkippedWithAText) {
    DebugCapture debug;
    auto backend = Backend("primary:long-path,primary");
    CHidDevice device(*backend);
    ASSERT_EQ(device.Open(kVid, kPid, 0), 1);
    EXPECT_STREQ(device.GetDevicePath(), "virtual:1");
    EXPECT_EQ(backend->OpenCount(0), 0);
    EXPECT_EQ(debug.CountContaining("too long"), 1);
}

TEST(HidDevice, CloseIsOpenAndDestruction) {
    auto backend = Backend("primary");
    {
        CHidDevice device(*backend);
        EXPECT_FALSE(device.IsOpen());
        // Close must be harmless before the first Open and when repeated.
        device.Close();
        device.Close();
        EXPECT_FALSE(device.IsOpen());
        ASSERT_EQ(device.Open(kVid, kPid, 0), 1);
        EXPECT_TRUE(device.IsOpen());
        device.Close();
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(backend->OpenConnections(0), 0);
        // Left open on purpose, so that the end of the scope has a connection for the destructor
        // to release.
        ASSERT_EQ(device.Open(kVid, kPid, 0), 1);
        EXPECT_EQ(backend->OpenConnections(0), 1);
    }
    EXPECT_EQ(backend->OpenConnections(0), 0);
    EXPECT_EQ(backend->OpenCount(0), 2);
}

TEST(HidDevice, WriteOnClosedDeviceFails) {
    auto backend = Backend("primary");
    CHidDevice device(*backend);
    const std::uint8_t report[9] = {};
    // The backend has a working primary, but without Open the write must fail before reaching it.
    EXPECT_EQ(device.Write(report, sizeof report), 0);
    EXPECT_EQ(backend->WriteCount(0), 0);
}
