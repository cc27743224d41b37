#pragma once
// One virtual HID device on the kernel's uhid driver: created through its own
// /dev/uhid descriptor, it records what the kernel's HID core sends it.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct DeviceConfig {
    std::string name;
    std::string serial;  // uhid's uniq: HID_UNIQ, the serial number kq308 reads
    std::string phys;    // HID_PHYS, kq308's location for a device without a USB parent; unique, so
                         // the device can be found in sysfs
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::vector<std::uint8_t> descriptor;
};

struct ReceivedReport {
    std::vector<std::uint8_t> data;
    std::chrono::nanoseconds arrival;  // CLOCK_MONOTONIC, when read() returned
};

class UhidDevice {
public:
    explicit UhidDevice(DeviceConfig config);
    ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Opens /dev/uhid and sends UHID_CREATE2 on the USB bus.
    bool Create(std::string& error);
    // UHID_DESTROY: the kernel removes the device as on an unplug.
    void Destroy();
    bool IsCreated() const { return m_bCreated; }

    int Fd() const { return m_fd; }
    // Reads and records one event; call when Fd() is readable.
    void HandleEvent();

    const DeviceConfig& Config() const { return m_Config; }
    bool Started() const { return m_bStarted; }
    // The hidraw node the kernel gave this device ("" until found).
    const std::string& HidrawName() const { return m_strHidraw; }
    // Looks the device up in /sys/class/hidraw by its HID_PHYS.
    bool FindHidraw();
    // True once no hidraw entry names this device any more.
    bool HidrawGone() const;

    const std::vector<ReceivedReport>& Outputs() const { return m_Outputs; }
    const std::vector<std::chrono::nanoseconds>& Opens() const { return m_Opens; }
    const std::vector<std::chrono::nanoseconds>& Closes() const { return m_Closes; }
    int OtherRequests() const { return m_nOtherRequests; }

private:
    void Reply(std::uint32_t type, std::uint32_t id);

    DeviceConfig m_Config;
    int m_fd = -1;
    bool m_bCreated = false;
    bool m_bStarted = false;
    std::string m_strHidraw;
    std::vector<ReceivedReport> m_Outputs;
    std::vector<std::chrono::nanoseconds> m_Opens;
    std::vector<std::chrono::nanoseconds> m_Closes;
    int m_nOtherRequests = 0;
};

std::chrono::nanoseconds MonotonicNow();

}  // namespace e2e
