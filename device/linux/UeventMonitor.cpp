// The kernel uevent monitor: a netlink socket on the kernel's uevent group and
// an eventfd for Stop(), waited on together in one poll().
#include "device/linux/UeventMonitor.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "device/InterruptibleWait.h"
#include "platform/posix/UniqueFd.h"

namespace kq308 {

bool IsHidrawArrivalOrDeparture(const char* message, std::size_t length) {
    bool hidraw = false;
    bool addOrRemove = false;
    for (std::size_t start = 0; start < length;) {
        const std::size_t end = std::find(message + start, message + length, '\0') - message;
        const std::string_view field(message + start, end - start);
        if (field == "SUBSYSTEM=hidraw") hidraw = true;
        if (field == "ACTION=add" || field == "ACTION=remove") addOrRemove = true;
        start = end + 1;
    }
    return hidraw && addOrRemove;
}

namespace {

class UeventMonitor final : public IHidChangeMonitor {
public:
    UeventMonitor(UniqueFd socket, UniqueFd stop) : m_socket(std::move(socket)), m_stop(std::move(stop)) {}

    Wake WaitForChange(std::chrono::milliseconds timeout) override {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + CappedTimeout(timeout);
        pollfd fds[2] = {{m_socket.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            const int n = ::poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (n < 0 && errno != EINTR) return Wake::TimedOut;  // cannot happen with valid fds
            if (fds[1].revents & POLLIN) return Wake::Stopped;
            if (n > 0 && fds[0].revents && TakeEvents()) return Wake::Changed;
            if (Clock::now() >= deadline) return Wake::TimedOut;
        }
    }

    // An eventfd write: also safe from a signal handler.
    void Stop() override {
        const std::uint64_t one = 1;
        (void)!::write(m_stop.Get(), &one, sizeof one);
    }

private:
    // Takes every queued message: one plug brings several (one per
    // interface), and they make one wake.
    bool TakeEvents() {
        bool changed = false;
        for (;;) {
            char buffer[8192];
            sockaddr_nl sender{};
            iovec io{buffer, sizeof buffer};
            msghdr message{};
            message.msg_name = &sender;
            message.msg_namelen = sizeof sender;
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            const ssize_t n = ::recvmsg(m_socket.Get(), &message, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                // ENOBUFS: messages were dropped, one may have been ours.
                return changed || errno == ENOBUFS;
            }
            // Only the kernel speaks on this group; anything else is ignored.
            if (sender.nl_pid != 0 || (message.msg_flags & MSG_TRUNC)) continue;
            if (IsHidrawArrivalOrDeparture(buffer, static_cast<std::size_t>(n))) changed = true;
        }
    }

    UniqueFd m_socket;
    UniqueFd m_stop;
};

}  // namespace

std::unique_ptr<IHidChangeMonitor> CreateKernelUeventMonitor(std::string& error) {
    UniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT));
    if (!socket) {
        error = std::string("cannot open the kernel's uevent socket: ") + std::strerror(errno);
        return nullptr;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;  // the kernel's own uevents
    if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = std::string("cannot listen to the kernel's uevents: ") + std::strerror(errno);
        return nullptr;
    }
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<UeventMonitor>(std::move(socket), std::move(stop));
}

}  // namespace kq308
