// The udev monitor: one netlink socket filtered to hidraw, and an eventfd that
// Stop() writes to, both waited on by one poll().
#include "device/linux/UdevMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/InterruptibleWait.h"
#include "platform/posix/UniqueFd.h"

namespace kq308 {
namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

class CUdevMonitor final : public IHidChangeMonitor {
public:
    CUdevMonitor(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor, UniqueFd stop)
        : m_pUdev(std::move(context)), m_pMonitor(std::move(monitor)), m_Stop(std::move(stop)) {}

    Wake WaitForChange(std::chrono::milliseconds timeout) override {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + CappedTimeout(timeout);
        pollfd fds[2] = {{udev_monitor_get_fd(m_pMonitor.get()), POLLIN, 0}, {m_Stop.Get(), POLLIN, 0}};
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            const int n = ::poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (n < 0 && errno != EINTR) return Wake::TimedOut;  // cannot happen with valid fds
            if (fds[1].revents & POLLIN) return Wake::Stopped;
            if (n > 0 && fds[0].revents) {
                // An error on the socket (events dropped on overflow) may hide a
                // change: the caller looks again.
                if (DrainEvents() || (fds[0].revents & ~POLLIN)) return Wake::Changed;
            }
            if (Clock::now() >= deadline) return Wake::TimedOut;
        }
    }

    void Stop() override {
        // An eventfd write: also safe from a signal handler.
        const std::uint64_t one = 1;
        (void)!::write(m_Stop.Get(), &one, sizeof one);
    }

private:
    // Takes every queued event; true when a node came or went. One plug
    // brings several events at once (one per interface): one wake for all.
    bool DrainEvents() {
        bool changed = false;
        while (UdevPtr<udev_device> device{udev_monitor_receive_device(m_pMonitor.get())}) {
            const char* action = udev_device_get_action(device.get());
            if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) changed = true;
        }
        return changed;
    }

    UdevPtr<udev> m_pUdev;
    UdevPtr<udev_monitor> m_pMonitor;
    UniqueFd m_Stop;
};

}  // namespace

std::unique_ptr<IHidChangeMonitor> CreateUdevMonitor(std::string& error, const std::string& eventSource) {
    std::string source = eventSource;
    // udevd's control socket is how libudev's users tell that udevd runs.
    if (source.empty()) source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    UdevPtr<udev> context{udev_new()};
    if (!context) {
        error = "udev_new failed";
        return nullptr;
    }
    UdevPtr<udev_monitor> monitor{udev_monitor_new_from_netlink(context.get(), source.c_str())};
    if (!monitor) {
        error = "cannot listen to " + source + " events: " + std::strerror(errno);
        return nullptr;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
        error = "cannot receive " + source + " events: " + std::strerror(errno);
        return nullptr;
    }
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<CUdevMonitor>(std::move(context), std::move(monitor), std::move(stop));
}

}  // namespace kq308
