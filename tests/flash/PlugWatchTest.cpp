// A station's plugs, seen while the run's thread is held up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/virtual/VirtualHidBackend.h"
#include "flash/PlugWatch.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> Paths(const std::vector<kq308::ScannedDevice>& devices) {
    std::vector<std::string> paths;
    for (const auto& device : devices) paths.push_back(device.info.path);
    return paths;
}

// A unit pulled and plugged back in while nobody waits on the watch (the run
// blocked on a stopped terminal, a full pipe, a slow log sync) is a new
// appearance: the watch's own thread looked while it was away.
TEST(PlugWatch, SeesAReplugWhileTheRunIsHeldUp) {
    kq308::VirtualTime time;
    std::string error;
    auto backend =
        kq308::CreateVirtualHidBackend("primary:serial=A:leave=5000:appear=8000,primary:serial=B", error, &time);
    ASSERT_TRUE(backend) << error;
    kq308::flash::PlugWatch watch(*backend);
    EXPECT_EQ(Paths(watch.Take()), (std::vector<std::string>{"virtual:0", "virtual:1"}));
    // Time passes, and the test waits for the watch's thread to have looked.
    const auto passAndLook = [&](std::chrono::milliseconds step) {
        const auto looks = watch.Looks();
        time.Advance(step);
        const auto limit = std::chrono::steady_clock::now() + 30s;  // only a hang
        while (watch.Looks() == looks && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    };
    passAndLook(6000ms);
    EXPECT_TRUE(watch.Take().empty());
    passAndLook(3000ms);
    EXPECT_EQ(Paths(watch.Take()), std::vector<std::string>{"virtual:0"});
}

}  // namespace
