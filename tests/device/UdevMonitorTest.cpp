// The udev monitor on this machine's netlink socket. No hidraw device can be
// plugged here, so these check the wait, the stop and the filter; arrivals
// of real hidraw nodes are left to the machines that have them.
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "device/linux/UdevMonitor.h"

using Wake = kq308::IHidChangeMonitor::Wake;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<kq308::IHidChangeMonitor> KernelMonitor() {
    std::string error;
    auto monitor = kq308::CreateUdevMonitor(error, "kernel");
    if (!monitor) ADD_FAILURE() << error;
    return monitor;
}

}  // namespace

TEST(UdevMonitor, WaitsItsTimeAndStopsFromAnotherThread) {
    auto monitor = KernelMonitor();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->WaitForChange(50ms), Wake::TimedOut);
    auto waiting =
        std::async(std::launch::async, [&] { return monitor->WaitForChange(std::chrono::milliseconds::max()); });
    std::this_thread::sleep_for(20ms);
    monitor->Stop();
    EXPECT_EQ(waiting.get(), Wake::Stopped);
    EXPECT_EQ(monitor->WaitForChange(std::chrono::minutes(10)), Wake::Stopped) << "a stop must stay in force";
}

// An event of another subsystem reaches the socket but wakes no one. The
// event is made by asking the kernel to repeat /dev/null's, which needs root.
TEST(UdevMonitor, EventsOfOtherSubsystemsDoNotWake) {
    const char* trigger = "/sys/class/mem/null/uevent";
    if (::access(trigger, W_OK) != 0) GTEST_SKIP() << "cannot write " << trigger << " (needs root)";
    auto monitor = KernelMonitor();
    ASSERT_TRUE(monitor);

    // A plain listener proves that the kernel sent the event.
    const int raw = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    ASSERT_GE(raw, 0);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;
    ASSERT_EQ(::bind(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    FILE* file = std::fopen(trigger, "w");
    ASSERT_TRUE(file);
    std::fputs("add", file);  // "add": the kind of event the monitor wakes for
    ASSERT_EQ(std::fclose(file), 0);

    pollfd fd{raw, POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 5000), 1) << "the kernel sent no event";
    char buffer[4096] = {};
    ASSERT_GT(::recv(raw, buffer, sizeof buffer - 1, 0), 0);
    EXPECT_STREQ(buffer, "add@/devices/virtual/mem/null");
    ::close(raw);

    EXPECT_EQ(monitor->WaitForChange(200ms), Wake::TimedOut);
}
