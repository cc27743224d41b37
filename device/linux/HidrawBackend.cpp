// hidraw: sysfs enumeration and /dev/hidrawN access, under an exclusive lock.
#include "device/linux/HidrawBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "device/DebugText.h"
#include "device/PlatformHidBackend.h"
#include "device/linux/ReportDescriptor.h"
#include "device/linux/UdevRuleHint.h"
#include "device/linux/UeventMonitor.h"
#include "platform/posix/UniqueFd.h"

namespace kq308 {

namespace {

bool ReadFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// hidraw numbers from the class directory, in numeric order: readdir order is
// not stable, and hidraw10 must come after hidraw2.
std::vector<unsigned> HidrawNumbers(const std::string& dir) {
    std::vector<unsigned> numbers;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return numbers;
    while (dirent* entry = ::readdir(d)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "hidraw", 6) != 0 || name[6] == '\0') continue;
        unsigned value = 0;
        bool digits = true;
        for (const char* p = name + 6; *p; ++p) {
            if (*p < '0' || *p > '9' || value > 100000000u) {
                digits = false;
                break;
            }
            value = value * 10 + static_cast<unsigned>(*p - '0');
        }
        if (digits) numbers.push_back(value);
    }
    ::closedir(d);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

class HidrawConnection final : public IHidConnection {
public:
    HidrawConnection(UniqueFd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) {}

    bool Write(const std::uint8_t* data, std::size_t length, std::string& error) override {
        ssize_t written;
        do {
            written = ::write(m_fd.Get(), data, length);
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            // hidraw answers ENODEV once the device is gone; say it in the user's words.
            const int code = errno;
            error = "writing to " + m_path + " failed: " +
                    (code == ENODEV ? std::string("the device was unplugged (") + std::strerror(code) + ")"
                                    : std::string(std::strerror(code)));
            return false;
        }
        if (static_cast<std::size_t>(written) != length) {
            error = "short write to " + m_path + ": " + std::to_string(written) + " of " + std::to_string(length) +
                    " bytes";
            return false;
        }
        return true;
    }

    long Read(std::uint8_t* buffer, std::size_t length, std::string& error) override {
        ssize_t n;
        do {
            n = ::read(m_fd.Get(), buffer, length);
        } while (n < 0 && errno == EINTR);
        if (n < 0) error = "reading from " + m_path + " failed: " + std::strerror(errno);
        return static_cast<long>(n);
    }

    bool SetOutputReport(const std::uint8_t* data, std::size_t length) override {
        // The ioctl takes a writable buffer; the report is copied so the
        // caller's stays untouched.
        std::vector<std::uint8_t> report(data, data + length);
#ifdef HIDIOCSOUTPUT
        return ::ioctl(m_fd.Get(), HIDIOCSOUTPUT(report.size()), report.data()) >= 0;
#else
        return ::write(m_fd.Get(), report.data(), report.size()) == static_cast<ssize_t>(report.size());
#endif
    }

private:
    UniqueFd m_fd;
    std::string m_path;
};

}  // namespace

namespace {
// Up to eight hex digits, as the kernel prints them, then `end`; advances `at`.
// Strict, where scanf's %x would take signs, blanks and "0x", and overflow.
bool HexField(const std::string& line, std::size_t& at, char end, unsigned long& value) {
    value = 0;
    const std::size_t start = at;
    while (at < line.size() && at - start < 9 && std::isxdigit(static_cast<unsigned char>(line[at]))) {
        const char c = line[at++];
        value = value * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (at == start || at - start > 8) return false;
    if (end == '\0') return at == line.size();
    return at < line.size() && line[at++] == end;
}
}  // namespace

bool ParseHidId(const std::string& uevent, std::uint16_t& vendorId, std::uint16_t& productId) {
    std::istringstream lines(uevent);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("HID_ID=", 0) != 0) continue;
        std::size_t at = 7;
        unsigned long bus = 0, vendor = 0, product = 0;
        if (!HexField(line, at, ':', bus) || !HexField(line, at, ':', vendor) || !HexField(line, at, '\0', product))
            return false;
        if (vendor > 0xFFFF || product > 0xFFFF) return false;
        vendorId = static_cast<std::uint16_t>(vendor);
        productId = static_cast<std::uint16_t>(product);
        return true;
    }
    return false;
}

std::string UeventValue(const std::string& uevent, const std::string& key) {
    std::istringstream lines(uevent);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return {};
}

std::string HidLocation(const std::string& hidDeviceDir, const std::string& uevent) {
    // The sysfs links lead into /sys/devices, where a USB HID device sits
    // below its USB interface ("1-2.3:1.0") and that below its USB device,
    // whose name is the port path: the same on every plug into that port.
    char resolved[PATH_MAX];
    if (::realpath(hidDeviceDir.c_str(), resolved)) {
        std::string dir = resolved;
        for (int depth = 0; depth < 64; ++depth) {
            const std::size_t slash = dir.find_last_of('/');
            if (slash == std::string::npos || slash == 0) break;
            dir.erase(slash);
            std::string name = dir.substr(dir.find_last_of('/') + 1);
            if (name == "devices") break;  // the top of the device tree
            std::string parentUevent;
            if (ReadFile(dir + "/uevent", parentUevent) && UeventValue(parentUevent, "DEVTYPE") == "usb_device")
                return name;
        }
    }
    // No USB parent (uhid, Bluetooth, I2C): the physical path its driver
    // gave, when it gave one.
    return UeventValue(uevent, "HID_PHYS");
}

HidrawBackend::HidrawBackend(std::string sysfsClassDir, std::string devDir)
    : m_sysfs(std::move(sysfsClassDir)), m_dev(std::move(devDir)) {}

void HidrawBackend::Scan() {
    m_interfaces.clear();
    for (unsigned number : HidrawNumbers(m_sysfs)) {
        const std::string name = "hidraw" + std::to_string(number);
        const std::string device = m_sysfs + "/" + name + "/device";
        HidInterfaceInfo info;
        info.path = m_dev + "/" + name;
        std::string uevent;
        if (!ReadFile(device + "/uevent", uevent) ||
            !ParseHidId(uevent, info.attributes.vendorId, info.attributes.productId)) {
            // Gone meanwhile, or not a HID device we can identify: listed with
            // no ids, so it is never matched and never opened.
            EmitDebugText("No HID ids for " + name + "\n");
        }
        info.serial = UeventValue(uevent, "HID_UNIQ");
        info.location = HidLocation(device, uevent);
        info.attributes.size = sizeof(HidAttributes);
        std::string version;
        if (ReadFile(device + "/../../bcdDevice", version))
            info.attributes.versionNumber = static_cast<std::uint16_t>(std::strtoul(version.c_str(), nullptr, 16));
        std::string descriptor;
        if (ReadFile(device + "/report_descriptor", descriptor)) {
            ReportDescriptorInfo parsed;
            std::string error;
            if (ParseReportDescriptor(reinterpret_cast<const std::uint8_t*>(descriptor.data()), descriptor.size(),
                                      parsed, error)) {
                info.caps = parsed;
            } else {
                EmitDebugText("Bad report descriptor of " + name + ": " + error + "\n");
            }
        } else {
            EmitDebugText("No report descriptor for " + name + "\n");
        }
        m_interfaces.push_back(std::move(info));
    }
    m_scanned = true;
}

HidEnumStatus HidrawBackend::Describe(std::uint32_t index, HidInterfaceInfo& info) {
    if (index == 0 || !m_scanned) Scan();
    if (index >= m_interfaces.size()) {
        EmitDebugText("Request interface data error\n");
        return HidEnumStatus::End;
    }
    info = m_interfaces[index];
    return HidEnumStatus::Found;
}

std::unique_ptr<IHidConnection> HidrawBackend::Open(const std::string& path, std::string& error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int code = errno;
        if (code == EACCES || code == EPERM)
            error =
                "no permission to open " + path + " for reading and writing; " + UdevRuleHint(SystemUdevRulePlaces());
        else
            error = "cannot open " + path + ": " + std::strerror(code);
        return nullptr;
    }
    UniqueFd owned(fd);
    // One writer per device: every instance of our programs takes this lock
    // for as long as it holds the device, so no two transfers interleave
    // their reports. It goes with the descriptor, so a crash releases it.
    int locked;
    do {
        locked = ::flock(owned.Get(), LOCK_EX | LOCK_NB);
    } while (locked < 0 && errno == EINTR);
    if (locked < 0) {
        const int code = errno;
        error = code == EWOULDBLOCK ? path + " is in use by another program"
                                    : "cannot lock " + path + ": " + std::strerror(code);
        return nullptr;
    }
    return std::make_unique<HidrawConnection>(std::move(owned), path);
}

std::unique_ptr<IHidChangeMonitor> HidrawBackend::WatchChanges() {
    std::string error;
    if (auto monitor = CreateKernelUeventMonitor(error)) return monitor;
    EmitDebugText(error + "; looking for devices every 200 ms\n");
    return IHidBackend::WatchChanges();
}

std::unique_ptr<IHidBackend> CreatePlatformHidBackend() {
    return std::make_unique<HidrawBackend>();
}

}  // namespace kq308
