/*
 * Speaks the uhid protocol for one virtual device: Create and Destroy write events to its
 * descriptor, and HandleEvent reads one event at a time and records it with its arrival time. The
 * kernel's name for the device is not part of that exchange, so FindHidraw and HidrawGone search
 * sysfs for the device's phys string instead. HandleEvent must keep being called while the device
 * exists, since Started, the recorded lists and the replies to requests depend on it.
 */
#include "tests/e2e/emulator/UhidDevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace e2e {

// Monotonic time does not jump when the wall clock is set, so differences between stamps stay
// meaningful.
std::chrono::nanoseconds MonotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds{ts.tv_sec} + std::chrono::nanoseconds{ts.tv_nsec};
}

namespace {

// Gives the text after "HID_PHYS=", which is nine characters long, or an empty string when the
// file or the line is missing, as for a node that vanishes during the search.
std::string PhysOf(const std::string& hidrawDir) {
    std::ifstream uevent(hidrawDir + "/device/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line.rfind("HID_PHYS=", 0) == 0) return line.substr(9);
    }
    return {};
}

// Stops at the first entry for which visit returns true. Without the directory visit is not called
// at all, and HidrawGone then answers true.
template <typename F>
void ForEachHidraw(F&& visit) {
    DIR* dir = opendir("/sys/class/hidraw");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "hidraw", 6) != 0) continue;
        if (visit(std::string(entry->d_name))) break;
    }
    closedir(dir);
}

}  // namespace

UhidDevice::UhidDevice(DeviceConfig config) : m_Config(std::move(config)) {}

UhidDevice::~UhidDevice() {
    if (m_fd >= 0) close(m_fd);  // closing the descriptor destroys the device
}

bool UhidDevice::Create(std::string& error) {
    m_fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        error = std::string("cannot open /dev/uhid: ") + std::strerror(errno);
        return false;
    }
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    auto& req = ev.u.create2;
    std::snprintf(reinterpret_cast<char*>(req.name), sizeof req.name, "e2e %s", m_Config.name.c_str());
    std::snprintf(reinterpret_cast<char*>(req.phys), sizeof req.phys, "%s", m_Config.phys.c_str());
    std::snprintf(reinterpret_cast<char*>(req.uniq), sizeof req.uniq, "%s", m_Config.serial.c_str());
    req.bus = BUS_USB;
    req.vendor = m_Config.vendor;
    req.product = m_Config.product;
    req.version = 0x0100;
    req.rd_size = static_cast<std::uint16_t>(m_Config.descriptor.size());
    std::memcpy(req.rd_data, m_Config.descriptor.data(), m_Config.descriptor.size());
    if (write(m_fd, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) {
        error = std::string("UHID_CREATE2 failed: ") + std::strerror(errno);
        return false;
    }
    m_bCreated = true;
    return true;
}

// The descriptor stays open, so events queued by the removal can still be read. The hidraw name is
// kept too, which is how PlugSchedule tells an unplugged device from one not yet plugged.
void UhidDevice::Destroy() {
    if (!m_bCreated) return;
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    (void)!write(m_fd, &ev, sizeof ev);
    m_bCreated = false;
}

void UhidDevice::Reply(std::uint32_t type, std::uint32_t id) {
    // Unanswered requests would stall the kernel for seconds; the KQ308 has no
    // feature reports, so refuse them.
    uhid_event ev{};
    ev.type = type;
    if (type == UHID_GET_REPORT_REPLY) {
        // The id must be the request's own, since the kernel matches the answer to it.
        ev.u.get_report_reply.id = id;
        ev.u.get_report_reply.err = EIO;
    } else {
        ev.u.set_report_reply.id = id;
        ev.u.set_report_reply.err = EIO;
    }
    (void)!write(m_fd, &ev, sizeof ev);
}

void UhidDevice::HandleEvent() {
    uhid_event ev{};
    const ssize_t n = read(m_fd, &ev, sizeof ev);
    // Stamped before the event is decoded, so that copying a report does not delay its arrival
    // time.
    const auto now = MonotonicNow();
    if (n <= 0) return;
    switch (ev.type) {
    case UHID_START:
        m_bStarted = true;
        break;
    case UHID_STOP:
        m_bStarted = false;
        break;
    case UHID_OPEN:
        m_Opens.push_back(now);
        break;
    case UHID_CLOSE:
        m_Closes.push_back(now);
        break;
    case UHID_OUTPUT: {
        const std::size_t size = std::min<std::size_t>(ev.u.output.size, UHID_DATA_MAX);
        m_Outputs.push_back({std::vector<std::uint8_t>(ev.u.output.data, ev.u.output.data + size), now});
        break;
    }
    case UHID_GET_REPORT:
        ++m_nOtherRequests;
        Reply(UHID_GET_REPORT_REPLY, ev.u.get_report.id);
        break;
    case UHID_SET_REPORT:
        ++m_nOtherRequests;
        Reply(UHID_SET_REPORT_REPLY, ev.u.set_report.id);
        break;
    default:
        break;
    }
}

bool UhidDevice::FindHidraw() {
    ForEachHidraw([&](const std::string& name) {
        if (PhysOf("/sys/class/hidraw/" + name) != m_Config.phys) return false;
        m_strHidraw = name;
        return true;
    });
    // The sysfs entry can be there before udev or devtmpfs has made the node, so both are
    // required.
    return !m_strHidraw.empty() && access(("/dev/" + m_strHidraw).c_str(), F_OK) == 0;
}

bool UhidDevice::HidrawGone() const {
    bool found = false;
    ForEachHidraw([&](const std::string& name) {
        found = PhysOf("/sys/class/hidraw/" + name) == m_Config.phys;
        return found;
    });
    return !found;
}

}  // namespace e2e
