// Watching a station's plugs.
#include "flash/PlugWatch.h"

#include <system_error>
#include <utility>

namespace kq308::flash {
namespace {

// How often the watch's thread asks its monitor. It asks without waiting and
// pauses on the steady clock, so that it never runs the time of a virtual
// backend on by itself.
constexpr std::chrono::milliseconds kWatchInterval{20};

}  // namespace

PlugWatch::PlugWatch(IHidBackend& backend)
    : m_backend(backend), m_runMonitor(backend.WatchChanges()), m_watchMonitor(backend.WatchChanges()) {
    // The monitors are made before the first look, so that no arrival in between is missed.
    Look();
    try {
        m_thread = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
    }
}

PlugWatch::~PlugWatch() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
    m_watchMonitor->Stop();
    if (m_thread.joinable()) m_thread.join();
}

void PlugWatch::Look() {
    std::lock_guard<std::mutex> look(m_lookMutex);
    const std::vector<ScannedDevice> present = DescribeSupportedDevices(m_backend);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::set<std::string> now;
    for (const ScannedDevice& device : present) {
        now.insert(device.info.path);
        if (!m_present.count(device.info.path)) m_arrivals.push_back(device);
    }
    m_present = std::move(now);
    ++m_looks;
}

void PlugWatch::Watch() {
    for (;;) {
        const auto wake = m_watchMonitor->WaitForChange(std::chrono::milliseconds(0));
        if (wake == IHidChangeMonitor::Wake::Stopped) return;
        if (wake == IHidChangeMonitor::Wake::Changed) Look();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, kWatchInterval, [this] { return m_stopped; })) return;
    }
}

std::vector<ScannedDevice> PlugWatch::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_arrivals, {});
}

void PlugWatch::Wait(std::chrono::milliseconds timeout) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_arrivals.empty()) return;
    }
    if (m_runMonitor->WaitForChange(timeout) == IHidChangeMonitor::Wake::Changed) Look();
}

std::uint64_t PlugWatch::Looks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_looks;
}

}  // namespace kq308::flash
