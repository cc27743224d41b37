// The texts that name a supported device.
#include "device/SupportedDevices.h"

#include <cstdio>

namespace kq308 {

// Builds the device texts on top of each other: four-digit ids, the pair joined by a colon, and
// the refusal that quotes the pair.
std::string Hex4(unsigned value) {
    char text[8];
    // The mask limits the text to four digits, which fit the buffer: 0x78 gives "0078", 0x12345
    // gives "2345".
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFFu);
    return text;
}

std::string DeviceIds(std::uint16_t vendorId, std::uint16_t productId) {
    return Hex4(vendorId) + ":" + Hex4(productId);
}

std::string DeviceIds(const HidAttributes& attributes) {
    return DeviceIds(attributes.vendorId, attributes.productId);
}

const char* DeviceKind(bool primary) {
    return primary ? "primary" : "legacy";
}

std::string LegacyRefusal(const std::string& device, const HidAttributes& attributes) {
    return device + " (" + DeviceIds(attributes) +
           ") is a legacy device, which does not take this image; nothing was written";
}

}  // namespace kq308
