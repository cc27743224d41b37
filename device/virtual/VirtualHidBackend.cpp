// Virtual HID devices: the devices, their connections and their change monitor.
#include "device/virtual/VirtualHidBackend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "device/DebugText.h"
#include "device/InterruptibleWait.h"

namespace kq308 {

// What wakes the change monitors early: unplug= happens at a write, not at a
// time known in advance.
struct VirtualHidBackend::Changes {
    // Guards waits; the unplug count is atomic and is read without it.
    std::mutex mutex;
    std::vector<std::weak_ptr<InterruptibleWait>> waits;
    // Only goes up. A monitor compares it with the count it saw last, so it also notices an unplug
    // that fell between two of its waits.
    std::atomic<unsigned long> unplugs{0};

    void Unplugged() {
        // Raised before the waits are woken, so that a monitor roused below finds the count
        // changed.
        ++unplugs;
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& weak : waits)
            if (auto wait = weak.lock()) wait->Wake();
    }
};

// One listed unit, with the state that outlasts its connections. The backend, connections and
// monitors share ownership, so an open connection keeps it alive. The mutex guards what changes
// after construction; config, created and path are fixed by then and are also read without it.
struct VirtualHidBackend::Device {
    Device(std::size_t number, const VirtualDeviceConfig& cfg, std::chrono::nanoseconds created,
           std::shared_ptr<Changes> changes)
        : config(cfg), created(created), changes(std::move(changes)) {
        path = "virtual:" + std::to_string(number);
        if (config.longPath) {
            path += '/';
            // Pads "virtual:0/" and the like to exactly 300 characters.
            path.resize(300, 'x');
        }
        models.emplace_back(config.outputReportLength);
    }
    // The presence window that holds this time, or -1 when the device is away.
    long WindowAt(std::chrono::nanoseconds now) const {
        const auto elapsed = now - created;
        for (std::size_t w = 0; w < config.presence.size(); ++w) {
            const VirtualPresence& window = config.presence[w];
            if (elapsed < std::chrono::milliseconds(window.appearMs)) continue;
            // A window includes its start and excludes its end: with leave=3000 the device is
            // there at 2999 ms and away at 3000 ms.
            if (window.leaveMs >= 0 && elapsed >= std::chrono::milliseconds(window.leaveMs)) continue;
            // An unplugged window counts as away for the rest of its span. The next window has
            // another index, so the device is back at its next appear=.
            return unpluggedWindow == static_cast<long>(w) ? -1 : static_cast<long>(w);
        }
        return -1;
    }
    ProtocolModel& model() { return models.back(); }

    mutable std::mutex mutex;
    VirtualDeviceConfig config;
    std::chrono::nanoseconds created;
    std::shared_ptr<Changes> changes;
    std::string path;
    std::vector<ProtocolModel> models;  // one per opening, the first a fresh one before any
    bool opened = false;
    std::vector<std::vector<std::uint8_t>> reports;
    // Index of the next report. Failed writes use one up too, which is why fail-write= hits once
    // and a retry gets through.
    long reportsThisOpening = 0;
    // Counts attempts over all openings, failed ones included; Open does not reset it.
    long writes = 0;
    int opens = 0;
    // Open connections by the presence window they were opened in: one left
    // over from before a replug does not hold the unit plugged in again.
    std::map<long, int> connections;
    long unpluggedWindow = -1;  // unplug= ends the window it happens in
};

// Bound to the presence window it was opened in: once the device leaves that window, writes fail,
// also after a replug. It shares ownership of the device but holds the clock by reference, so the
// clock must outlive it.
class VirtualHidBackend::Connection final : public IHidConnection {
public:
    Connection(std::shared_ptr<Device> device, IVirtualClock& clock, long window)
        : m_device(std::move(device)), m_clock(clock), m_window(window) {}
    ~Connection() override {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        // Open looks for the key, not its value, so an entry left at zero would keep the device in
        // use.
        if (--m_device->connections[m_window] == 0) m_device->connections.erase(m_window);
    }

    bool Write(const std::uint8_t* data, std::size_t length, std::string& error) override {
        // Read before locking, so a wait for the mutex does not delay the arrival time the model
        // sees.
        const std::chrono::nanoseconds arrival = m_clock.Now();
        Device& d = *m_device;
        bool unpluggedNow = false;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            ++d.writes;
            const long index = d.reportsThisOpening++;
            if (d.config.unplug >= 0 && index >= d.config.unplug && d.unpluggedWindow != m_window) {
                // Set before the WindowAt check below, so this very write already fails: with
                // unplug=5, reports 0 to 4 arrive and 5 does not.
                d.unpluggedWindow = m_window;
                unpluggedNow = true;
            }
            // Gone: unplugged here, left at its leave= time, or plugged in
            // again since this connection was opened.
            if (d.WindowAt(arrival) != m_window) {
                error = d.path + ": the device was unplugged";
            } else if (index == d.config.failWrite) {
                error = d.path + ": write of report " + std::to_string(index) + " failed (injected I/O error)";
            } else {
                // Failed writes are neither recorded nor shown to the model, so the gap before a
                // retry runs from the last accepted report.
                d.reports.emplace_back(data, data + length);
                d.model().OnReport(data, length, arrival);
                return true;
            }
        }
        // Called after d.mutex is released, so the device's mutex and the one in Changes are not
        // held together.
        if (unpluggedNow) d.changes->Unplugged();
        return false;
    }

    long Read(std::uint8_t*, std::size_t, std::string& error) override {
        // The KQ308 sends nothing back.
        error = m_device->path + ": the device has no input reports to read";
        return -1;
    }

    // Goes through Write, so it counts as a report and meets the same injected failures; the error
    // text is dropped.
    bool SetOutputReport(const std::uint8_t* data, std::size_t length) override {
        std::string error;
        return Write(data, length, error);
    }

private:
    std::shared_ptr<Device> m_device;
    IVirtualClock& m_clock;
    long m_window;
};

// Virtual devices come and go at the times their list gave, and at unplug=.
class VirtualHidBackend::ChangeMonitor final : public IHidChangeMonitor {
public:
    // The time and the unplug count are noted here, so a change between creating the monitor and
    // its first wait is still reported. Waits of monitors that are gone are dropped when a new one
    // registers, which keeps the list from growing.
    ChangeMonitor(std::vector<std::shared_ptr<Device>> devices, std::shared_ptr<Changes> changes, IVirtualClock& clock)
        : m_devices(std::move(devices)),
          m_changes(std::move(changes)),
          m_clock(clock),
          m_wait(std::make_shared<InterruptibleWait>()),
          m_lastLook(clock.Now()),
          m_unplugsSeen(m_changes->unplugs.load()) {
        std::lock_guard<std::mutex> lock(m_changes->mutex);
        auto& waits = m_changes->waits;
        waits.erase(std::remove_if(waits.begin(), waits.end(), [](const auto& w) { return w.expired(); }), waits.end());
        waits.push_back(m_wait);
    }

    Wake WaitForChange(std::chrono::milliseconds timeout) override {
        const std::chrono::nanoseconds deadline = m_clock.Now() + CappedTimeout(timeout);
        for (;;) {
            // Checked first, so a stop wins over a change that is also due.
            if (m_wait->IsStopped()) return Wake::Stopped;
            const std::chrono::nanoseconds now = m_clock.Now();
            const unsigned long unplugs = m_changes->unplugs.load();
            // Looks on from the last reported look, not from now: last look 1000 ms, appear= at
            // 2000 ms and now 2500 ms give Changed at once. Several changes passed by then make
            // one wake.
            if (unplugs != m_unplugsSeen || NextChangeAfter(m_lastLook) <= now) {
                m_unplugsSeen = unplugs;
                m_lastLook = now;
                return Wake::Changed;
            }
            if (now >= deadline) return Wake::TimedOut;
            // Sleeps until the deadline or the next listed time, whichever is sooner. An unplug
            // ends the wait early, and the loop then tests again.
            if (!m_clock.RunUntil(std::min(deadline, NextChangeAfter(now)), *m_wait)) return Wake::Stopped;
        }
    }

    void Stop() override { m_wait->Stop(); }

private:
    // The first appear= or leave= time later than `time`; max when none is left.
    std::chrono::nanoseconds NextChangeAfter(std::chrono::nanoseconds time) const {
        auto next = std::chrono::nanoseconds::max();
        for (const auto& device : m_devices) {
            for (const VirtualPresence& window : device->config.presence) {
                for (long ms : {window.appearMs, window.leaveMs}) {
                    if (ms < 0) continue;
                    const auto at = device->created + std::chrono::milliseconds(ms);
                    // Strictly later, so a change at the moment of the last look is not reported
                    // twice.
                    if (at > time && at < next) next = at;
                }
            }
        }
        return next;
    }

    std::vector<std::shared_ptr<Device>> m_devices;
    std::shared_ptr<Changes> m_changes;
    IVirtualClock& m_clock;
    std::shared_ptr<InterruptibleWait> m_wait;
    std::chrono::nanoseconds m_lastLook;
    unsigned long m_unplugsSeen;
};

// A null clock means the steady one. A clock passed in stays the caller's and must outlive the
// backend and its connections. The devices share one creation time, so the times in the list count
// from the same start.
VirtualHidBackend::VirtualHidBackend(std::vector<VirtualDeviceConfig> devices, IVirtualClock* clock)
    : m_clock(clock ? clock : &SteadyVirtualClock()),
      m_created(m_clock->Now()),
      m_changes(std::make_shared<Changes>()) {
    for (std::size_t i = 0; i < devices.size(); ++i)
        m_devices.push_back(std::make_shared<Device>(i, devices[i], m_created, m_changes));
}

VirtualHidBackend::~VirtualHidBackend() = default;

// The index counts devices present now, not list positions: with devices 0 and 2 plugged in, index
// 1 is device 2. The clock is read anew at each call, so indexes can shift during an enumeration.
HidEnumStatus VirtualHidBackend::Describe(std::uint32_t index, HidInterfaceInfo& info) {
    const std::chrono::nanoseconds now = m_clock->Now();
    std::uint32_t present = 0;
    for (const auto& device : m_devices) {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (device->WindowAt(now) < 0) continue;
        if (present++ != index) continue;
        info.path = device->path;
        info.attributes.size = sizeof(HidAttributes);
        info.attributes.vendorId = device->config.vendorId;
        info.attributes.productId = device->config.productId;
        info.attributes.versionNumber = 0x0100;
        info.caps.usagePage = 0xFF00;
        info.caps.usage = 0x0001;
        info.caps.outputReportLength = device->config.outputReportLength;
        info.caps.inputReportLength = device->config.inputReportLength;
        info.caps.featureReportLength = 0;
        info.serial = device->config.serial;
        info.location = device->config.location;
        return HidEnumStatus::Found;
    }
    EmitDebugText("Request interface data error\n");
    return HidEnumStatus::End;
}

std::unique_ptr<IHidConnection> VirtualHidBackend::Open(const std::string& path, std::string& error) {
    const std::chrono::nanoseconds now = m_clock->Now();
    for (const auto& device : m_devices) {
        std::lock_guard<std::mutex> lock(device->mutex);
        const long window = device->WindowAt(now);
        // A device that is away is passed over and ends as "no such device", like an unknown path.
        if (device->path != path || window < 0) continue;
        const auto sinceAppearance =
            now - device->created - std::chrono::milliseconds(device->config.presence[window].appearMs);
        // Counted from the start of the current window: with appear=5000 and denied=500, opening
        // is refused until 5500 ms.
        if (device->config.denied || sinceAppearance < std::chrono::milliseconds(device->config.deniedMs)) {
            error = "no permission to open " + path + " (virtual device refuses access)";
            return nullptr;
        }
        if (device->config.failOpen) {
            error = path + " cannot be opened (virtual device: fail-open)";
            return nullptr;
        }
        // Looks at this window alone, so a connection left from before a replug does not block a
        // new one.
        if (device->config.busy || device->connections.count(window) > 0) {
            error = path + " is in use by another program";
            return nullptr;
        }
        ++device->opens;
        ++device->connections[window];
        device->reportsThisOpening = 0;
        // Reports() therefore shows the latest opening only.
        device->reports.clear();
        // The first opening takes the place of the model made with the device, later ones append,
        // so there is one model per opening and the last is the current one.
        if (device->opened)
            device->models.emplace_back(device->config.outputReportLength);
        else
            device->models.back() = ProtocolModel(device->config.outputReportLength);
        device->opened = true;
        return std::make_unique<Connection>(device, *m_clock, window);
    }
    error = path + ": no such device";
    return nullptr;
}

std::unique_ptr<IHidChangeMonitor> VirtualHidBackend::WatchChanges() {
    return std::make_unique<ChangeMonitor>(m_devices, m_changes, *m_clock);
}

std::size_t VirtualHidBackend::DeviceCount() const {
    return m_devices.size();
}

const VirtualDeviceConfig& VirtualHidBackend::Config(std::size_t device) const {
    return m_devices.at(device)->config;
}

std::string VirtualHidBackend::Path(std::size_t device) const {
    return m_devices.at(device)->path;
}

// Returns a copy made under the lock, so it can be examined while another thread writes.
ProtocolModel VirtualHidBackend::Model(std::size_t device) const {
    const Device& d = *m_devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.models.back();
}

std::vector<ProtocolModel> VirtualHidBackend::Models(std::size_t device) const {
    const Device& d = *m_devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    // Before the first opening the one model belongs to no opening, so it is not listed.
    if (!d.opened) return {};
    return d.models;
}

std::vector<std::vector<std::uint8_t>> VirtualHidBackend::Reports(std::size_t device) const {
    const Device& d = *m_devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.reports;
}

int VirtualHidBackend::OpenCount(std::size_t device) const {
    const Device& d = *m_devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.opens;
}

// Adds up the windows, so connections left from before a replug count as well.
int VirtualHidBackend::OpenConnections(std::size_t device) const {
    const Device& d = *m_devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    int open = 0;
    for (const auto& [window, count] : d.connections) open += count;
    return open;
}

long VirtualHidBackend::WriteCount(std::size_t device) const {
    const Device& d = *m_devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.writes;
}

std::unique_ptr<VirtualHidBackend> CreateVirtualHidBackend(const std::string& deviceList, std::string& error,
                                                           IVirtualClock* clock) {
    std::vector<VirtualDeviceConfig> devices;
    if (!ParseVirtualDeviceList(deviceList, devices, error)) return nullptr;
    return std::make_unique<VirtualHidBackend>(std::move(devices), clock);
}

// True means the variable is set, not that a backend was made: a bad list gives true with a null
// backend and the reason in error, so callers must check both.
bool VirtualHidBackendFromEnvironment(std::unique_ptr<VirtualHidBackend>& backend, std::string& error) {
    const char* deviceList = std::getenv("KQ308_VIRTUAL_DEVICE");
    // Set but empty means no device: a cleared simulation never reaches hardware.
    if (!deviceList) return false;
    backend = CreateVirtualHidBackend(deviceList, error);
    return true;
}

}  // namespace kq308
