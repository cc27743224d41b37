#include "tests/e2e/emulator/ReportDescriptors.h"

#include <cstdlib>

namespace e2e {

std::vector<std::uint8_t> VendorDescriptor(unsigned outputBytes) {
    return {
        0x06, 0x00,
        0xFF,        // Usage Page (Vendor 0xFF00)
        0x09, 0x01,  // Usage (1)
        0xA1, 0x01,  // Collection (Application)
        0x15, 0x00,  //   Logical Minimum (0)
        0x26, 0xFF,
        0x00,                                          //   Logical Maximum (255)
        0x75, 0x08,                                    //   Report Size (8)
        0x95, 0x08,                                    //   Report Count (8)
        0x09, 0x01,                                    //   Usage (1)
        0x81, 0x02,                                    //   Input (Data, Var, Abs)
        0x95, static_cast<std::uint8_t>(outputBytes),  // Report Count
        0x09, 0x02,                                    //   Usage (2)
        0x91, 0x02,                                    //   Output (Data, Var, Abs)
        0xC0,                                          // End Collection
    };
}

std::vector<std::uint8_t> KeyboardDescriptor() {
    return {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,  // Generic Desktop, Keyboard, Application
        0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,  // modifier keys
        0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01,
        0x75, 0x08, 0x81, 0x01,                                                  // reserved byte
        0x95, 0x05, 0x75, 0x01, 0x05, 0x08,                                      // LEDs
        0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01,  // LED padding
        0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,                          // key array
        0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
    };
}

std::vector<std::uint8_t> DescriptorForKind(const std::string& kind) {
    if (kind == "keyboard") return KeyboardDescriptor();
    char* end = nullptr;
    const unsigned long bytes = std::strtoul(kind.c_str(), &end, 10);
    if (kind.empty() || *end != '\0' || bytes < 1 || bytes > 255) return {};
    return VendorDescriptor(static_cast<unsigned>(bytes));
}

}  // namespace e2e
