// Virtual HID devices: the device-list parser, the devices and their connections.
#include "device/virtual/VirtualHidBackend.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "device/DebugText.h"
#include "device/InterruptibleWait.h"
#include "device/SupportedDevices.h"

namespace kq308 {

// ---- clocks ----------------------------------------------------------------

namespace {
class CSteadyClock final : public IVirtualClock {
public:
    std::chrono::nanoseconds Now() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};
}  // namespace

bool IVirtualClock::RunUntil(std::chrono::nanoseconds until, CInterruptibleWait& wait) {
    // Now() counts the steady clock's time since its epoch.
    return wait.WaitUntil(
        std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(until)));
}

IVirtualClock& SteadyVirtualClock() {
    static CSteadyClock clock;
    return clock;
}

void CVirtualTime::Pause(unsigned milliseconds) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pauses.push_back(milliseconds);
    }
    Advance(std::chrono::milliseconds(milliseconds));
}

std::chrono::nanoseconds CVirtualTime::Now() const {
    return std::chrono::nanoseconds(m_nNow.load());
}

void CVirtualTime::Advance(std::chrono::nanoseconds step) {
    m_nNow.fetch_add(step.count());
}

bool CVirtualTime::RunUntil(std::chrono::nanoseconds until, CInterruptibleWait& wait) {
    if (wait.IsStopped()) return false;
    std::int64_t now = m_nNow.load();
    while (now < until.count() && !m_nNow.compare_exchange_weak(now, until.count())) {
    }
    return true;
}

std::vector<unsigned> CVirtualTime::Pauses() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pauses;
}

// ---- device list ---------------------------------------------------------

namespace {

// An unrelated HID device (a keyboard), which must never be opened.
constexpr std::uint16_t kOtherVendorId = 0x046D;
constexpr std::uint16_t kOtherProductId = 0xC31C;

bool LookUpKind(const std::string& name, VirtualDeviceConfig& config) {
    if (name == "other") {
        config.vendorId = kOtherVendorId;
        config.productId = kOtherProductId;
        return true;
    }
    for (const SupportedDevice& device : SupportedDevices()) {
        if (name != device.name) continue;
        config.vendorId = device.vendorId;
        config.productId = device.productId;
        return true;
    }
    return false;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string Trim(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

bool ParseNumber(const std::string& text, long min, long max, long& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    return !text.empty() && ec == std::errc() && ptr == last && value >= min && value <= max;
}

}  // namespace

bool ParseVirtualDeviceList(const std::string& deviceList, std::vector<VirtualDeviceConfig>& devices,
                            std::string& error) {
    std::vector<VirtualDeviceConfig> parsed;
    if (Trim(deviceList).empty()) {
        devices.clear();
        return true;
    }
    for (const std::string& rawItem : Split(deviceList, ',')) {
        const std::string item = Trim(rawItem);
        std::vector<std::string> fields = Split(item, ':');
        VirtualDeviceConfig config;
        config.presence.clear();
        config.kind = Trim(fields[0]);
        if (!LookUpKind(config.kind, config)) {
            error =
                "unknown virtual device \"" + config.kind + "\" (expected primary, legacy, legacy2, legacy3 or other)";
            return false;
        }
        for (std::size_t f = 1; f < fields.size(); ++f) {
            const std::string option = Trim(fields[f]);
            const std::size_t eq = option.find('=');
            const std::string name = option.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : option.substr(eq + 1);
            const bool hasValue = eq != std::string::npos;
            long number = 0;
            auto needNumber = [&](long min, long max) {
                if (hasValue && ParseNumber(value, min, max, number)) return true;
                error = "virtual device option \"" + option + "\" needs a number from " + std::to_string(min) + " to " +
                        std::to_string(max);
                return false;
            };
            auto noValue = [&] {
                if (!hasValue) return true;
                error = "virtual device option \"" + name + "\" takes no value";
                return false;
            };
            if (name == "len") {
                if (!needNumber(0, 1024)) return false;
                config.outputReportLength = static_cast<std::uint16_t>(number);
            } else if (name == "in") {
                if (!needNumber(0, 1024)) return false;
                config.inputReportLength = static_cast<std::uint16_t>(number);
            } else if (name == "fail-write") {
                if (!needNumber(0, 1000000)) return false;
                config.failWrite = number;
            } else if (name == "unplug") {
                if (!needNumber(0, 1000000)) return false;
                config.unplug = number;
            } else if (name == "appear") {
                if (!needNumber(0, 86400000)) return false;
                if (!config.presence.empty() && config.presence.back().leaveMs < 0) {
                    error = "virtual device option \"" + option + "\": the device is already present (leave= first)";
                    return false;
                }
                if (!config.presence.empty() && number <= config.presence.back().leaveMs) {
                    error = "virtual device option \"" + option + "\" must come after the leave= before it";
                    return false;
                }
                config.presence.push_back({number, -1});
            } else if (name == "leave") {
                if (!needNumber(1, 86400000)) return false;
                if (config.presence.empty()) config.presence.push_back({0, -1});  // present from the start
                VirtualPresence& window = config.presence.back();
                if (window.leaveMs >= 0) {
                    error = "virtual device option \"" + option + "\": the device has already left (appear= first)";
                    return false;
                }
                if (number <= window.appearMs) {
                    error = "virtual device option \"" + option + "\" must come after its appear=";
                    return false;
                }
                window.leaveMs = number;
            } else if (name == "serial" || name == "location") {
                if (!hasValue || value.empty()) {
                    error = "virtual device option \"" + name + "\" needs a value";
                    return false;
                }
                (name == "serial" ? config.serial : config.location) = value;
            } else if (name == "fail-open") {
                if (!noValue()) return false;
                config.failOpen = true;
            } else if (name == "denied") {
                if (hasValue && !needNumber(1, 86400000)) return false;
                config.denied = !hasValue;
                config.deniedMs = hasValue ? number : 0;
            } else if (name == "long-path") {
                if (!noValue()) return false;
                config.longPath = true;
            } else if (name == "busy") {
                if (!noValue()) return false;
                config.busy = true;
            } else {
                error = "unknown virtual device option \"" + option + "\" for " + config.kind;
                return false;
            }
        }
        if (config.presence.empty()) config.presence.push_back({});
        parsed.push_back(config);
    }
    devices = std::move(parsed);
    return true;
}

// ---- devices ---------------------------------------------------------------

// What wakes the change monitors early: unplug= happens at a write, not at a
// time known in advance.
struct CVirtualHidBackend::Changes {
    std::mutex mutex;
    std::vector<std::weak_ptr<CInterruptibleWait>> waits;
    std::atomic<unsigned long> unplugs{0};

    void Unplugged() {
        ++unplugs;
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& weak : waits)
            if (auto wait = weak.lock()) wait->Wake();
    }
};

struct CVirtualHidBackend::Device {
    Device(std::size_t number, const VirtualDeviceConfig& cfg, std::chrono::nanoseconds created,
           std::shared_ptr<Changes> changes)
        : config(cfg), created(created), changes(std::move(changes)) {
        path = "virtual:" + std::to_string(number);
        if (config.longPath) {
            path += '/';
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
            if (window.leaveMs >= 0 && elapsed >= std::chrono::milliseconds(window.leaveMs)) continue;
            return unpluggedWindow == static_cast<long>(w) ? -1 : static_cast<long>(w);
        }
        return -1;
    }
    CProtocolModel& model() { return models.back(); }

    mutable std::mutex mutex;
    VirtualDeviceConfig config;
    std::chrono::nanoseconds created;
    std::shared_ptr<Changes> changes;
    std::string path;
    std::vector<CProtocolModel> models;  // one per opening, the first a fresh one before any
    bool opened = false;
    std::vector<std::vector<std::uint8_t>> reports;
    long reportsThisOpening = 0;
    long writes = 0;
    int opens = 0;
    // Open connections by the presence window they were opened in: one left
    // over from before a replug does not hold the unit plugged in again.
    std::map<long, int> connections;
    long unpluggedWindow = -1;  // unplug= ends the window it happens in
};

class CVirtualHidBackend::Connection final : public IHidConnection {
public:
    Connection(std::shared_ptr<Device> device, IVirtualClock& clock, long window)
        : m_pDevice(std::move(device)), m_Clock(clock), m_nWindow(window) {}
    ~Connection() override {
        std::lock_guard<std::mutex> lock(m_pDevice->mutex);
        if (--m_pDevice->connections[m_nWindow] == 0) m_pDevice->connections.erase(m_nWindow);
    }

    bool Write(const std::uint8_t* data, std::size_t length, std::string& error) override {
        const std::chrono::nanoseconds arrival = m_Clock.Now();
        Device& d = *m_pDevice;
        bool unpluggedNow = false;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            ++d.writes;
            const long index = d.reportsThisOpening++;
            if (d.config.unplug >= 0 && index >= d.config.unplug && d.unpluggedWindow != m_nWindow) {
                d.unpluggedWindow = m_nWindow;
                unpluggedNow = true;
            }
            // Gone: unplugged here, left at its leave= time, or plugged in
            // again since this connection was opened.
            if (d.WindowAt(arrival) != m_nWindow) {
                error = d.path + ": the device was unplugged";
            } else if (index == d.config.failWrite) {
                error = d.path + ": write of report " + std::to_string(index) + " failed (injected I/O error)";
            } else {
                d.reports.emplace_back(data, data + length);
                d.model().OnReport(data, length, arrival);
                return true;
            }
        }
        if (unpluggedNow) d.changes->Unplugged();
        return false;
    }

    long Read(std::uint8_t*, std::size_t, std::string& error) override {
        // The KQ308 sends nothing back.
        error = m_pDevice->path + ": the device has no input reports to read";
        return -1;
    }

    bool SetOutputReport(const std::uint8_t* data, std::size_t length) override {
        std::string error;
        return Write(data, length, error);
    }

private:
    std::shared_ptr<Device> m_pDevice;
    IVirtualClock& m_Clock;
    long m_nWindow;
};

// Virtual devices come and go at the times their list gave, and at unplug=.
class CVirtualHidBackend::ChangeMonitor final : public IHidChangeMonitor {
public:
    ChangeMonitor(std::vector<std::shared_ptr<Device>> devices, std::shared_ptr<Changes> changes, IVirtualClock& clock)
        : m_Devices(std::move(devices)),
          m_pChanges(std::move(changes)),
          m_Clock(clock),
          m_pWait(std::make_shared<CInterruptibleWait>()),
          m_LastLook(clock.Now()),
          m_nUnplugsSeen(m_pChanges->unplugs.load()) {
        std::lock_guard<std::mutex> lock(m_pChanges->mutex);
        auto& waits = m_pChanges->waits;
        waits.erase(std::remove_if(waits.begin(), waits.end(), [](const auto& w) { return w.expired(); }), waits.end());
        waits.push_back(m_pWait);
    }

    Wake WaitForChange(std::chrono::milliseconds timeout) override {
        const std::chrono::nanoseconds deadline = m_Clock.Now() + CappedTimeout(timeout);
        for (;;) {
            if (m_pWait->IsStopped()) return Wake::Stopped;
            const std::chrono::nanoseconds now = m_Clock.Now();
            const unsigned long unplugs = m_pChanges->unplugs.load();
            if (unplugs != m_nUnplugsSeen || NextChangeAfter(m_LastLook) <= now) {
                m_nUnplugsSeen = unplugs;
                m_LastLook = now;
                return Wake::Changed;
            }
            if (now >= deadline) return Wake::TimedOut;
            if (!m_Clock.RunUntil(std::min(deadline, NextChangeAfter(now)), *m_pWait)) return Wake::Stopped;
        }
    }

    void Stop() override { m_pWait->Stop(); }

private:
    // The first appear= or leave= time later than `time`; max when none is left.
    std::chrono::nanoseconds NextChangeAfter(std::chrono::nanoseconds time) const {
        auto next = std::chrono::nanoseconds::max();
        for (const auto& device : m_Devices) {
            for (const VirtualPresence& window : device->config.presence) {
                for (long ms : {window.appearMs, window.leaveMs}) {
                    if (ms < 0) continue;
                    const auto at = device->created + std::chrono::milliseconds(ms);
                    if (at > time && at < next) next = at;
                }
            }
        }
        return next;
    }

    std::vector<std::shared_ptr<Device>> m_Devices;
    std::shared_ptr<Changes> m_pChanges;
    IVirtualClock& m_Clock;
    std::shared_ptr<CInterruptibleWait> m_pWait;
    std::chrono::nanoseconds m_LastLook;
    unsigned long m_nUnplugsSeen;
};

CVirtualHidBackend::CVirtualHidBackend(std::vector<VirtualDeviceConfig> devices, IVirtualClock* clock)
    : m_pClock(clock ? clock : &SteadyVirtualClock()),
      m_Created(m_pClock->Now()),
      m_pChanges(std::make_shared<Changes>()) {
    for (std::size_t i = 0; i < devices.size(); ++i)
        m_Devices.push_back(std::make_shared<Device>(i, devices[i], m_Created, m_pChanges));
}

CVirtualHidBackend::~CVirtualHidBackend() = default;

HidEnumStatus CVirtualHidBackend::Describe(std::uint32_t index, HidInterfaceInfo& info) {
    const std::chrono::nanoseconds now = m_pClock->Now();
    std::uint32_t present = 0;
    for (const auto& device : m_Devices) {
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

std::unique_ptr<IHidConnection> CVirtualHidBackend::Open(const std::string& path, std::string& error) {
    const std::chrono::nanoseconds now = m_pClock->Now();
    for (const auto& device : m_Devices) {
        std::lock_guard<std::mutex> lock(device->mutex);
        const long window = device->WindowAt(now);
        if (device->path != path || window < 0) continue;
        const auto sinceAppearance =
            now - device->created - std::chrono::milliseconds(device->config.presence[window].appearMs);
        if (device->config.denied || sinceAppearance < std::chrono::milliseconds(device->config.deniedMs)) {
            error = "no permission to open " + path + " (virtual device refuses access)";
            return nullptr;
        }
        if (device->config.failOpen) {
            error = path + " cannot be opened (virtual device: fail-open)";
            return nullptr;
        }
        if (device->config.busy || device->connections.count(window) > 0) {
            error = path + " is in use by another program";
            return nullptr;
        }
        ++device->opens;
        ++device->connections[window];
        device->reportsThisOpening = 0;
        device->reports.clear();
        if (device->opened)
            device->models.emplace_back(device->config.outputReportLength);
        else
            device->models.back() = CProtocolModel(device->config.outputReportLength);
        device->opened = true;
        return std::make_unique<Connection>(device, *m_pClock, window);
    }
    error = path + ": no such device";
    return nullptr;
}

std::unique_ptr<IHidChangeMonitor> CVirtualHidBackend::WatchChanges() {
    return std::make_unique<ChangeMonitor>(m_Devices, m_pChanges, *m_pClock);
}

std::size_t CVirtualHidBackend::DeviceCount() const {
    return m_Devices.size();
}

const VirtualDeviceConfig& CVirtualHidBackend::Config(std::size_t device) const {
    return m_Devices.at(device)->config;
}

std::string CVirtualHidBackend::Path(std::size_t device) const {
    return m_Devices.at(device)->path;
}

CProtocolModel CVirtualHidBackend::Model(std::size_t device) const {
    const Device& d = *m_Devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.models.back();
}

std::vector<CProtocolModel> CVirtualHidBackend::Models(std::size_t device) const {
    const Device& d = *m_Devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.opened) return {};
    return d.models;
}

std::vector<std::vector<std::uint8_t>> CVirtualHidBackend::Reports(std::size_t device) const {
    const Device& d = *m_Devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.reports;
}

int CVirtualHidBackend::OpenCount(std::size_t device) const {
    const Device& d = *m_Devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.opens;
}

int CVirtualHidBackend::OpenConnections(std::size_t device) const {
    const Device& d = *m_Devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    int open = 0;
    for (const auto& [window, count] : d.connections) open += count;
    return open;
}

long CVirtualHidBackend::WriteCount(std::size_t device) const {
    const Device& d = *m_Devices.at(device);
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.writes;
}

std::unique_ptr<CVirtualHidBackend> CreateVirtualHidBackend(const std::string& deviceList, std::string& error,
                                                            IVirtualClock* clock) {
    std::vector<VirtualDeviceConfig> devices;
    if (!ParseVirtualDeviceList(deviceList, devices, error)) return nullptr;
    return std::make_unique<CVirtualHidBackend>(std::move(devices), clock);
}

bool VirtualHidBackendFromEnvironment(std::unique_ptr<CVirtualHidBackend>& backend, std::string& error) {
    const char* deviceList = std::getenv("KQ308_VIRTUAL_DEVICE");
    // Set but empty means no device: a cleared simulation never reaches hardware.
    if (!deviceList) return false;
    backend = CreateVirtualHidBackend(deviceList, error);
    return true;
}

}  // namespace kq308
