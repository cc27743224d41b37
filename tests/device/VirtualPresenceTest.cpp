// Virtual devices that come and go over time: presence windows, identity,
// openings across a replug, and the change monitor, in virtual time.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "device/HidDevice.h"
#include "device/virtual/VirtualHidBackend.h"
#include "flash/Downloader.h"

using kq308::HidInterfaceInfo;
using kq308::IHidChangeMonitor;
using kq308::VirtualHidBackend;
using kq308::VirtualTime;
using Wake = kq308::IHidChangeMonitor::Wake;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<VirtualHidBackend> Backend(const char* deviceList, kq308::IVirtualClock* clock) {
    std::string error;
    auto backend = kq308::CreateVirtualHidBackend(deviceList, error, clock);
    EXPECT_TRUE(backend) << error;
    return backend;
}

// "path serial location" of every present device, in enumeration order.
std::vector<std::string> Present(kq308::IHidBackend& backend) {
    std::vector<std::string> present;
    HidInterfaceInfo info;
    for (std::uint32_t i = 0; backend.Describe(i, info) == kq308::HidEnumStatus::Found; ++i)
        present.push_back(info.path + " " + info.serial + " " + info.location);
    return present;
}

using List = std::vector<std::string>;

// One plug's download with a fresh downloader: "done", "failed", or "no
// device"; serial gets the opened device's serial number.
std::string DetectAndDownload(kq308::IHidBackend& backend, VirtualTime& time, std::string* serial = nullptr) {
    CDownloader downloader(backend, time);
    downloader.DetectDevice();
    if (!downloader.IsDeviceOpen()) return "no device";
    if (serial) *serial = downloader.GetHidDevice().GetSerial();
    return downloader.Download() ? "done" : "failed";
}

}  // namespace

TEST(VirtualPresence, DevicesComeAndGoAtTheirTimes) {
    VirtualTime time;
    auto backend = Backend(
        "primary:serial=A:location=1-1:leave=3000:appear=5000:leave=9000,"
        "primary:serial=B:appear=1000,legacy:leave=2000",
        &time);
    // Each window includes its appear= time and excludes its leave= time.
    const std::vector<std::pair<long, List>> expected{
        {0, {"virtual:0 A 1-1", "virtual:2  "}},
        {999, {"virtual:0 A 1-1", "virtual:2  "}},
        {1000, {"virtual:0 A 1-1", "virtual:1 B ", "virtual:2  "}},
        {2000, {"virtual:0 A 1-1", "virtual:1 B "}},
        {3000, {"virtual:1 B "}},
        {4999, {"virtual:1 B "}},
        {5000, {"virtual:0 A 1-1", "virtual:1 B "}},
        {9000, {"virtual:1 B "}},
        {60000, {"virtual:1 B "}},
    };
    long now = 0;
    for (const auto& [at, present] : expected) {
        time.Advance(std::chrono::milliseconds(at - now));
        now = at;
        EXPECT_EQ(Present(*backend), present) << "at " << at << " ms";
    }
}

TEST(VirtualPresence, AUnitPluggedAgainIsFlashedAgainAndItsOldHandleIsDead) {
    VirtualTime time;
    auto backend = Backend("primary:serial=A:leave=60000:appear=70000", &time);

    std::string serial;
    ASSERT_EQ(DetectAndDownload(*backend, time, &serial), "done");  // about 21 s of virtual time
    EXPECT_EQ(serial, "A");
    std::string error;
    auto stale = backend->Open("virtual:0", error);  // still open when the unit leaves
    ASSERT_TRUE(stale) << error;
    time.Advance(40s);  // gone at 60 s
    EXPECT_EQ(Present(*backend), List{});
    EXPECT_EQ(backend->Open("virtual:0", error), nullptr);
    time.Advance(10s);  // back at 70 s
    const std::uint8_t report[9] = {0, 'D', 'O', 'W', 'N', 'L', 'O', 'A', 'D'};
    EXPECT_FALSE(stale->Write(report, sizeof report, error)) << "a handle from before the replug still writes";
    EXPECT_NE(error.find("unplugged"), std::string::npos) << error;
    ASSERT_EQ(DetectAndDownload(*backend, time), "done");
    const auto models = backend->Models(0);
    ASSERT_EQ(models.size(), 3u);  // the first plug's download, the stale opening, the second plug's
    EXPECT_TRUE(models[0].Passed()) << models[0].Summary();
    EXPECT_TRUE(models[2].Passed()) << models[2].Summary();
    EXPECT_EQ(backend->OpenCount(0), 3);
}

TEST(VirtualPresence, UnplugEndsThePlugUntilTheNextAppear) {
    VirtualTime time;
    auto backend = Backend("primary:unplug=5:leave=30000:appear=40000", &time);
    EXPECT_EQ(DetectAndDownload(*backend, time), "failed");
    EXPECT_EQ(Present(*backend), List{});
    time.Advance(40s);
    EXPECT_EQ(Present(*backend), List{"virtual:0  "});
}

TEST(VirtualChangeMonitor, WakesAtEachArrivalAndDepartureInVirtualTime) {
    VirtualTime time;
    auto backend = Backend("primary:appear=250:leave=1000,primary:appear=1000:leave=3000", &time);
    auto monitor = backend->WatchChanges();
    // Virtual time runs on to each change at once: the clock tells when it woke.
    const std::vector<std::pair<Wake, long>> expected{
        {Wake::Changed, 250},   {Wake::Changed, 1000},  // one wake for the leave and the arrival at 1000
        {Wake::TimedOut, 2000}, {Wake::Changed, 3000}, {Wake::TimedOut, 4000}, {Wake::TimedOut, 5000},
    };
    for (const auto& [wake, at] : expected) {
        EXPECT_EQ(monitor->WaitForChange(1000ms), wake) << "expected at " << at << " ms";
        EXPECT_EQ(time.Now(), std::chrono::milliseconds(at));
    }
    monitor->Stop();
    EXPECT_EQ(monitor->WaitForChange(1000ms), Wake::Stopped);
    EXPECT_EQ(time.Now(), 5000ms) << "a stopped monitor let time run";

    // Waiting "for ever" in virtual time runs to the next change, here none.
    auto again = backend->WatchChanges();
    EXPECT_EQ(again->WaitForChange(std::chrono::milliseconds::max()), Wake::TimedOut);
}

TEST(VirtualChangeMonitor, ChangesBeforeTheMonitorAreNotReportedAndUnplugWakes) {
    VirtualTime time;
    auto backend = Backend("primary:appear=100:unplug=3", &time);
    time.Advance(200ms);
    auto monitor = backend->WatchChanges();
    EXPECT_EQ(monitor->WaitForChange(0ms), Wake::TimedOut);
    EXPECT_EQ(DetectAndDownload(*backend, time), "failed");
    EXPECT_EQ(monitor->WaitForChange(0ms), Wake::Changed);
    EXPECT_EQ(monitor->WaitForChange(0ms), Wake::TimedOut);
}

// Real time: an arrival wakes a waiter, and Stop() from another thread cuts
// a long wait short (the test would hang, not pass, if it did not).
TEST(VirtualChangeMonitor, RealTimeArrivalAndStop) {
    auto backend = Backend("primary:appear=50", nullptr);
    auto monitor = backend->WatchChanges();
    ASSERT_EQ(monitor->WaitForChange(std::chrono::minutes(10)), Wake::Changed);
    EXPECT_EQ(Present(*backend).size(), 1u);

    auto waiting =
        std::async(std::launch::async, [&] { return monitor->WaitForChange(std::chrono::milliseconds::max()); });
    std::this_thread::sleep_for(20ms);
    monitor->Stop();
    EXPECT_EQ(waiting.get(), Wake::Stopped);
}

// Backends without their own notice: a steady pace, stoppable.
TEST(DefaultChangeMonitor, SaysChangedAtASteadyPaceAndStops) {
    class NoDevices final : public kq308::IHidBackend {
    public:
        kq308::HidEnumStatus Describe(std::uint32_t, HidInterfaceInfo&) override { return kq308::HidEnumStatus::End; }
        std::unique_ptr<kq308::IHidConnection> Open(const std::string&, std::string&) override { return nullptr; }
    } backend;
    auto monitor = backend.WatchChanges();
    EXPECT_EQ(monitor->WaitForChange(0ms), Wake::TimedOut);
    EXPECT_EQ(monitor->WaitForChange(std::chrono::minutes(10)), Wake::Changed);
    auto waiting = std::async(std::launch::async, [&] { return monitor->WaitForChange(std::chrono::minutes(10)); });
    monitor->Stop();
    EXPECT_EQ(waiting.get(), Wake::Stopped);
}
