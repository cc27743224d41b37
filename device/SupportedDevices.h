#pragma once
// The devices this tool knows, in the order they are probed, and the few texts
// that name one (ids, kind, the refusal of a legacy device), so that every
// front end spells them alike.

#include <array>
#include <cstdint>
#include <string>

#include "device/HidBackend.h"

namespace kq308 {

struct SupportedDevice {
    const char* name;  // the kind, as the virtual device list names it
    std::uint16_t vendorId;
    std::uint16_t productId;
    bool primary;  // only the primary device takes the image
};

inline const std::array<SupportedDevice, 4>& SupportedDevices() {
    static constexpr std::array<SupportedDevice, 4> kDevices{{
        {"primary", 0x0E8F, 0x310D, true},
        {"legacy", 0x1D79, 0x0120, false},
        {"legacy2", 0x1D79, 0x1338, false},
        {"legacy3", 0x7545, 0x1369, false},
    }};
    return kDevices;
}

// Four lower-case hexadecimal digits: "0e8f".
std::string Hex4(unsigned value);
// "0e8f:310d"
std::string DeviceIds(std::uint16_t vendorId, std::uint16_t productId);
std::string DeviceIds(const HidAttributes& attributes);
// "primary" or "legacy", as lists and records name a device's kind.
const char* DeviceKind(bool primary);
// "<device> (<ids>) is a legacy device, which does not take this image; nothing was written"
std::string LegacyRefusal(const std::string& device, const HidAttributes& attributes);

}  // namespace kq308
