#pragma once
// The devices this tool knows, in the order they are probed.

#include <array>
#include <cstdint>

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

}  // namespace kq308
