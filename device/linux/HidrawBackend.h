#pragma once
// The HID layer on Linux hidraw: interfaces are /sys/class/hidraw/hidrawN in
// hidraw-number order, described from sysfs alone (ids and serial number from
// device/uevent, report lengths from device/report_descriptor, the location
// from the device's place in /sys/devices); only /dev/hidrawN of a device that
// the caller chose is ever opened.

#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"

namespace kq308 {

class HidrawBackend final : public IHidBackend {
public:
    // Roots are parameters so tests can build their own trees.
    explicit HidrawBackend(std::string sysfsClassDir = "/sys/class/hidraw", std::string devDir = "/dev");

    // Index 0 takes a fresh look at sysfs; later indices walk that list.
    HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) override;
    std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) override;
    // The kernel's hidraw uevents; the steady pace when its socket is refused.
    std::unique_ptr<IHidChangeMonitor> WatchChanges() override;

private:
    void Scan();

    std::string m_sysfs;
    std::string m_dev;
    std::vector<HidInterfaceInfo> m_interfaces;
    bool m_scanned = false;
};

// Reads "HID_ID=bus:vendor:product" from a HID device's uevent text.
bool ParseHidId(const std::string& uevent, std::uint16_t& vendorId, std::uint16_t& productId);

// The value of "KEY=value" in a uevent text; empty when the key is absent.
std::string UeventValue(const std::string& uevent, const std::string& key);

// Where the HID device at this sysfs directory is plugged in: the name of its
// USB device ancestor, which is the port path ("1-2.3"), else HID_PHYS from its
// uevent text; empty when neither is known.
std::string HidLocation(const std::string& hidDeviceDir, const std::string& uevent);

}  // namespace kq308
