#pragma once
// A station's units as they are plugged in. Beside the run's own looks, a
// thread of the watch looks on every change, so that each appearance of a
// node is seen however long the run's thread is held up (a stopped terminal,
// a full pipe, a slow log sync): a unit pulled and plugged back in meanwhile
// is a new unit all the same.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceScan.h"
#include "device/HidBackend.h"

namespace kq308::flash {

class PlugWatch {
public:
    // Watches from now on; the first look finds every device present.
    // backend must outlive the watch and take calls from several threads.
    explicit PlugWatch(IHidBackend& backend);
    ~PlugWatch();
    PlugWatch(const PlugWatch&) = delete;
    PlugWatch& operator=(const PlugWatch&) = delete;

    // The appearances since the last call, in order.
    std::vector<ScannedDevice> Take();
    // The run's own wait: on its change monitor (whose waits are what lets
    // virtual time run on), with a look when it tells of a change. Returns
    // early when the watch's thread has seen an appearance.
    void Wait(std::chrono::milliseconds timeout);
    // Looks at the devices present so far, by either thread.
    std::uint64_t Looks() const;

private:
    void Watch();
    void Look();

    IHidBackend& m_backend;
    std::unique_ptr<IHidChangeMonitor> m_runMonitor;
    std::unique_ptr<IHidChangeMonitor> m_watchMonitor;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // the watch's pauses end at a stop
    bool m_stopped = false;
    std::uint64_t m_looks = 0;
    std::set<std::string> m_present;
    std::vector<ScannedDevice> m_arrivals;
    std::mutex m_lookMutex;  // one look at a time, so that appearances are told in order
    std::thread m_thread;    // none when no thread could be started: the run's looks alone
};

}  // namespace kq308::flash
