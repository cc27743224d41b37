// Virtual HID devices: the device-list parser, the devices and their connections.
#include "device/virtual/VirtualHidBackend.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "device/DebugText.h"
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

std::vector<unsigned> CVirtualTime::Pauses() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pauses;
}

// ---- device list ---------------------------------------------------------

namespace {

// The supported devices by name, in probe order, so their ids stay in one place.
constexpr const char* kSupportedKinds[] = {"primary", "legacy", "legacy2", "legacy3"};
static_assert(std::size(kSupportedKinds) == std::tuple_size_v<
                                                std::remove_reference_t<decltype(SupportedDevices())>>);
// An unrelated HID device (a keyboard), which must never be opened.
constexpr std::uint16_t kOtherVendorId = 0x046D;
constexpr std::uint16_t kOtherProductId = 0xC31C;

bool LookUpKind(const std::string& name, VirtualDeviceConfig& config) {
    if (name == "other") {
        config.vendorId = kOtherVendorId;
        config.productId = kOtherProductId;
        return true;
    }
    for (std::size_t i = 0; i < std::size(kSupportedKinds); ++i) {
        if (name != kSupportedKinds[i]) continue;
        config.vendorId = SupportedDevices()[i].vendorId;
        config.productId = SupportedDevices()[i].productId;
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
        config.kind = Trim(fields[0]);
        if (!LookUpKind(config.kind, config)) {
            error = "unknown virtual device \"" + config.kind +
                    "\" (expected primary, legacy, legacy2, legacy3 or other)";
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
                error = "virtual device option \"" + option + "\" needs a number from " + std::to_string(min) +
                        " to " + std::to_string(max);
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
                config.appearMs = number;
            } else if (name == "fail-open") {
                if (!noValue()) return false;
                config.failOpen = true;
            } else if (name == "denied") {
                if (!noValue()) return false;
                config.denied = true;
            } else if (name == "long-path") {
                if (!noValue()) return false;
                config.longPath = true;
            } else {
                error = "unknown virtual device option \"" + option + "\" for " + config.kind;
                return false;
            }
        }
        parsed.push_back(config);
    }
    devices = std::move(parsed);
    return true;
}

// ---- devices ---------------------------------------------------------------

struct CVirtualHidBackend::Device {
    Device(std::size_t number, const VirtualDeviceConfig& cfg)
        : config(cfg), model(cfg.outputReportLength) {
        path = "virtual:" + std::to_string(number);
        if (config.longPath) {
            path += '/';
            path.resize(300, 'x');
        }
    }
    mutable std::mutex mutex;
    VirtualDeviceConfig config;
    std::string path;
    CProtocolModel model;
    std::vector<std::vector<std::uint8_t>> reports;
    long reportsThisOpening = 0;
    long writes = 0;
    int opens = 0;
    int connections = 0;
    bool unplugged = false;
};

class CVirtualHidBackend::Connection final : public IHidConnection {
public:
    Connection(std::shared_ptr<Device> device, IVirtualClock& clock) : m_pDevice(std::move(device)), m_Clock(clock) {}
    ~Connection() override {
        std::lock_guard<std::mutex> lock(m_pDevice->mutex);
        --m_pDevice->connections;
    }

    bool Write(const std::uint8_t* data, std::size_t length, std::string& error) override {
        const std::chrono::nanoseconds arrival = m_Clock.Now();
        Device& d = *m_pDevice;
        std::lock_guard<std::mutex> lock(d.mutex);
        ++d.writes;
        const long index = d.reportsThisOpening++;
        if (d.unplugged || (d.config.unplug >= 0 && index >= d.config.unplug)) {
            d.unplugged = true;
            error = d.path + ": the device was unplugged";
            return false;
        }
        if (index == d.config.failWrite) {
            error = d.path + ": write of report " + std::to_string(index) + " failed (injected I/O error)";
            return false;
        }
        d.reports.emplace_back(data, data + length);
        d.model.OnReport(data, length, arrival);
        return true;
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
};

CVirtualHidBackend::CVirtualHidBackend(std::vector<VirtualDeviceConfig> devices, IVirtualClock* clock)
    : m_pClock(clock ? clock : &SteadyVirtualClock()), m_Created(m_pClock->Now()) {
    for (std::size_t i = 0; i < devices.size(); ++i) m_Devices.push_back(std::make_shared<Device>(i, devices[i]));
}

CVirtualHidBackend::~CVirtualHidBackend() = default;

bool CVirtualHidBackend::Present(const Device& device) const {
    if (device.unplugged) return false;
    return m_pClock->Now() - m_Created >= std::chrono::milliseconds(device.config.appearMs);
}

HidEnumStatus CVirtualHidBackend::Describe(std::uint32_t index, HidInterfaceInfo& info) {
    std::uint32_t present = 0;
    for (const auto& device : m_Devices) {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (!Present(*device)) continue;
        if (present++ != index) continue;
        info.path = device->path;
        info.attributes.Size = sizeof(HidAttributes);
        info.attributes.VendorID = device->config.vendorId;
        info.attributes.ProductID = device->config.productId;
        info.attributes.VersionNumber = 0x0100;
        info.caps.UsagePage = 0xFF00;
        info.caps.Usage = 0x0001;
        info.caps.OutputReportByteLength = device->config.outputReportLength;
        info.caps.InputReportByteLength = device->config.inputReportLength;
        info.caps.FeatureReportByteLength = 0;
        return HidEnumStatus::Found;
    }
    EmitDebugText("Request interface data error\n");
    return HidEnumStatus::End;
}

std::unique_ptr<IHidConnection> CVirtualHidBackend::Open(const std::string& path, std::string& error) {
    for (const auto& device : m_Devices) {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (device->path != path || !Present(*device)) continue;
        if (device->config.denied) {
            error = "no permission to open " + path + " (virtual device refuses access)";
            return nullptr;
        }
        if (device->config.failOpen) {
            error = path + " cannot be opened (virtual device: fail-open)";
            return nullptr;
        }
        ++device->opens;
        ++device->connections;
        device->reportsThisOpening = 0;
        device->reports.clear();
        device->model = CProtocolModel(device->config.outputReportLength);
        return std::make_unique<Connection>(device, *m_pClock);
    }
    error = path + ": no such device";
    return nullptr;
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
    return d.model;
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
    return d.connections;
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
    if (!deviceList || !*deviceList) return false;
    backend = CreateVirtualHidBackend(deviceList, error);
    return true;
}

}  // namespace kq308
