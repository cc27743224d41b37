// The udev monitor: one netlink socket filtered to hidraw, waited on with
// CPolledChangeMonitor.
#include "device/linux/UdevMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/linux/PolledChangeMonitor.h"
#include "platform/posix/UniqueFd.h"

namespace kq308 {
namespace {

// Builds a change monitor from a libudev context, a netlink monitor filtered to hidraw and a stop
// eventfd, each owned by a handle that releases it on every early return. CreateUdevMonitor() sets
// them up in that order and hands them to CUdevMonitor. From then on the base class does the
// waiting and calls back for the socket and for the verdict on its events.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

class CUdevMonitor final : public CPolledChangeMonitor {
public:
    CUdevMonitor(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor, UniqueFd stop)
        : CPolledChangeMonitor(std::move(stop)), m_pUdev(std::move(context)), m_pMonitor(std::move(monitor)) {}

private:
    int EventFd() const override { return udev_monitor_get_fd(m_pMonitor.get()); }

    bool TakeEvents(short revents) override {
        // An error on the socket (events dropped on overflow) may hide a
        // change: the caller looks again.
        bool changed = (revents & ~POLLIN) != 0;
        // Reads on after a match until the queue is empty, since an event left behind would wake
        // the next wait at once. Actions other than add and remove are taken off the queue without
        // counting as a change.
        while (UdevPtr<udev_device> device{udev_monitor_receive_device(m_pMonitor.get())}) {
            const char* action = udev_device_get_action(device.get());
            if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) changed = true;
        }
        return changed;
    }

    // Declared before the monitor made from it, so it is released after it: members are destroyed
    // in reverse order.
    UdevPtr<udev> m_pUdev;
    UdevPtr<udev_monitor> m_pMonitor;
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
    // The filter is in place before receiving starts, so events of other subsystems do not wake
    // the wait. Events from before this point are not delivered: a caller that must not miss a
    // device creates the monitor first and lists devices afterwards.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
        error = "cannot receive " + source + " events: " + std::strerror(errno);
        return nullptr;
    }
    UniqueFd stop = CPolledChangeMonitor::CreateStopEvent(error);
    if (!stop) return nullptr;
    return std::make_unique<CUdevMonitor>(std::move(context), std::move(monitor), std::move(stop));
}

}  // namespace kq308
