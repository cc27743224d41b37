// The kernel uevent monitor: a netlink socket on the kernel's uevent group,
// waited on with CPolledChangeMonitor.
#include "device/linux/UeventMonitor.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "device/linux/PolledChangeMonitor.h"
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

class CUeventMonitor final : public CPolledChangeMonitor {
public:
    CUeventMonitor(UniqueFd socket, UniqueFd stop)
        : CPolledChangeMonitor(std::move(stop)), m_Socket(std::move(socket)) {}

private:
    int EventFd() const override { return m_Socket.Get(); }

    bool TakeEvents(short /*revents*/) override {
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
            const ssize_t n = ::recvmsg(m_Socket.Get(), &message, MSG_DONTWAIT);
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

    UniqueFd m_Socket;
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
    UniqueFd stop = CPolledChangeMonitor::CreateStopEvent(error);
    if (!stop) return nullptr;
    return std::make_unique<CUeventMonitor>(std::move(socket), std::move(stop));
}

}  // namespace kq308
