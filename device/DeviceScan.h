#pragma once
// The supported devices present, each with the reason a download would pass
// it over. It walks the interfaces as CHidDevice::Open does and skips by the
// same rules, so what `kq308 list` shows is what `kq308 download` finds.

#include <string>
#include <vector>

#include "device/HidBackend.h"

namespace kq308 {

struct ScannedDevice {
    HidInterfaceInfo info;
    bool primary = false;
    // Empty when the device can be opened now; else why it cannot (its path
    // is too long, no permission, in use by another program, ...).
    std::string skipReason;
};

// Opens each supported device that could be used, and closes it at once.
std::vector<ScannedDevice> ScanSupportedDevices(IHidBackend& backend);

// The same walk without opening anything: the supported devices present, with
// the reason only for a path this program cannot take. For watching arrivals,
// where opening would disturb a transfer on another thread.
std::vector<ScannedDevice> DescribeSupportedDevices(IHidBackend& backend);

// Whether a download would find one of them (a legacy device counts: it is
// found, then refused).
bool AnyUsable(const std::vector<ScannedDevice>& devices);

}  // namespace kq308
