#pragma once
// The HID layer on Linux hidraw: interfaces are /sys/class/hidraw/hidrawN in
// hidraw-number order, described from sysfs alone (ids from device/uevent,
// report lengths from device/report_descriptor); only /dev/hidrawN of a
// device that the caller chose is ever opened.

#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"

namespace kq308 {

class CHidrawBackend final : public IHidBackend {
public:
    // Roots are parameters so tests can build their own trees.
    explicit CHidrawBackend(std::string sysfsClassDir = "/sys/class/hidraw", std::string devDir = "/dev");

    // Index 0 takes a fresh look at sysfs; later indices walk that list.
    HidEnumStatus Describe(std::uint32_t index, HidInterfaceInfo& info) override;
    std::unique_ptr<IHidConnection> Open(const std::string& path, std::string& error) override;

private:
    void Scan();

    std::string m_strSysfs;
    std::string m_strDev;
    std::vector<HidInterfaceInfo> m_Interfaces;
    bool m_bScanned = false;
};

// Reads "HID_ID=bus:vendor:product" from a HID device's uevent text.
bool ParseHidId(const std::string& uevent, std::uint16_t& vendorId, std::uint16_t& productId);

// The udev rule and how to install it, for permission errors.
extern const char* const kUdevRuleFix;

}  // namespace kq308
