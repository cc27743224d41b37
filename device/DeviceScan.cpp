// The scan behind kq308 list, by CHidDevice::Open's rules.
#include "device/DeviceScan.h"

#include <algorithm>

#include "device/HidDevice.h"
#include "device/SupportedDevices.h"

namespace kq308 {

// Walks the interface indices from 0 until Describe answers anything but Found, and keeps the
// interfaces whose ids are in the supported table, in the backend's order. The opening scan starts
// from that list and tries only the entries that have no skip reason yet. An empty skipReason is
// the one mark of a usable device, so each step that rules a device out has to fill it.
std::vector<ScannedDevice> DescribeSupportedDevices(IHidBackend& backend) {
    std::vector<ScannedDevice> devices;
    for (std::uint32_t index = 0;; ++index) {
        HidInterfaceInfo info;
        if (backend.Describe(index, info) != HidEnumStatus::Found) break;
        const auto& supported = SupportedDevices();
        const auto match = std::find_if(supported.begin(), supported.end(), [&](const SupportedDevice& d) {
            return d.vendorId == info.attributes.vendorId && d.productId == info.attributes.productId;
        });
        if (match == supported.end()) continue;
        ScannedDevice device{info, match->primary, {}};
        // The result can be ignored: the reason is written only when the path is too long, and
        // stays empty otherwise.
        CHidDevice::CheckPath(info.path, device.skipReason);
        devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<ScannedDevice> ScanSupportedDevices(IHidBackend& backend) {
    std::vector<ScannedDevice> devices = DescribeSupportedDevices(backend);
    for (ScannedDevice& device : devices) {
        // The connection is a temporary that dies with this condition, which closes the device
        // again. A failed open without a reason gets one below, or the device would count as
        // usable.
        if (device.skipReason.empty() && !backend.Open(device.info.path, device.skipReason) &&
            device.skipReason.empty())
            device.skipReason = device.info.path + " cannot be opened";
    }
    return devices;
}

bool AnyUsable(const std::vector<ScannedDevice>& devices) {
    return std::any_of(devices.begin(), devices.end(), [](const ScannedDevice& d) { return d.skipReason.empty(); });
}

}  // namespace kq308
