// The kernel uevent monitor on this machine's netlink socket. No hidraw device can be plugged
// here, so these check the wait, the stop, the filter and the sender check;
// what a hidraw message looks like is checked on the parser.
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "device/linux/UeventMonitor.h"

using Wake = kq308::IHidChangeMonitor::Wake;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<kq308::IHidChangeMonitor> Create() {
    std::string error;
    auto monitor = kq308::CreateKernelUeventMonitor(error);
    if (!monitor) ADD_FAILURE() << error;
    return monitor;
}

// A plain listener on the kernel's uevent group, to prove what was sent.
class RawListener {
public:
    RawListener() {
        m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawListener() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    std::string Next() {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, 5000) != 1) return {};
        char buffer[4096] = {};
        return ::recv(m_fd, buffer, sizeof buffer - 1, 0) > 0 ? buffer : "";
    }

private:
    int m_fd = -1;
};

}  // namespace

TEST(KernelUeventMonitor, WaitsItsTimeAndStopsFromAnotherThread) {
    auto monitor = Create();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->WaitForChange(50ms), Wake::TimedOut);
    auto waiting =
        std::async(std::launch::async, [&] { return monitor->WaitForChange(std::chrono::milliseconds::max()); });
    std::this_thread::sleep_for(20ms);
    monitor->Stop();
    EXPECT_EQ(waiting.get(), Wake::Stopped);
    EXPECT_EQ(monitor->WaitForChange(std::chrono::minutes(10)), Wake::Stopped) << "a stop must stay in force";
}

// An "add" of another subsystem reaches the socket but wakes no one. The
// event is made by asking the kernel to repeat /dev/null's, which needs root.
TEST(KernelUeventMonitor, EventsOfOtherSubsystemsDoNotWake) {
    const char* trigger = "/sys/class/mem/null/uevent";
    if (::access(trigger, W_OK) != 0) GTEST_SKIP() << "cannot write " << trigger << " (needs root)";
    auto monitor = Create();
    ASSERT_TRUE(monitor);
    RawListener raw;
    ASSERT_TRUE(raw.Ok());

    FILE* file = std::fopen(trigger, "w");
    ASSERT_TRUE(file);
    std::fputs("add", file);
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(raw.Next(), "add@/devices/virtual/mem/null") << "the kernel sent no event";

    EXPECT_EQ(monitor->WaitForChange(200ms), Wake::TimedOut);
}

// A hidraw arrival forged by a program (root may send on the group) is not
// the kernel's word and wakes no one.
TEST(KernelUeventMonitor, ForgedHidrawEventsDoNotWake) {
    auto monitor = Create();
    ASSERT_TRUE(monitor);
    RawListener raw;
    ASSERT_TRUE(raw.Ok());
    const int sender = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    ASSERT_GE(sender, 0);
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_groups = 1;
    const char forged[] =
        "add@/devices/virtual/misc/uhid/0003:0E8F:310D.0009/hidraw/hidraw9\0ACTION=add\0"
        "DEVPATH=/devices/virtual/misc/uhid/0003:0E8F:310D.0009/hidraw/hidraw9\0SUBSYSTEM=hidraw\0"
        "MAJOR=241\0MINOR=9\0DEVNAME=hidraw9\0SEQNUM=1";
    const bool sent = ::sendto(sender, forged, sizeof forged, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
    ::close(sender);
    if (!sent) GTEST_SKIP() << "this process may not send on the uevent group";
    ASSERT_EQ(raw.Next().substr(0, 4), "add@") << "the forged event did not reach the group";
    EXPECT_EQ(monitor->WaitForChange(200ms), Wake::TimedOut);
}

TEST(KernelUevent, HidrawArrivalsAndDepartures) {
    struct Case {
        std::string message;
        bool wakes;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"add@/devices/x/hidraw/hidraw3\0ACTION=add\0DEVPATH=/devices/x/hidraw/hidraw3\0SUBSYSTEM=hidraw\0"s, true},
        {"remove@/devices/x/hidraw/hidraw3\0ACTION=remove\0SUBSYSTEM=hidraw"s, true},  // no final null
        {"change@/devices/x/hidraw/hidraw3\0ACTION=change\0SUBSYSTEM=hidraw\0"s, false},
        {"bind@/devices/x\0ACTION=bind\0SUBSYSTEM=hidraw\0"s, false},
        {"add@/devices/x/input7\0ACTION=add\0SUBSYSTEM=input\0"s, false},
        {"add@/devices/x\0ACTION=add\0SUBSYSTEM=hidraw2\0"s, false},
        {"add@/devices/x\0ACTION=add\0XSUBSYSTEM=hidraw\0"s, false},
        {""s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kq308::IsHidrawArrivalOrDeparture(c.message.data(), c.message.size()), c.wakes) << c.message;
}
