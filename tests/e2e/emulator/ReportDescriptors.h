#pragma once
// HID report descriptors of the devices the emulator can present.

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// A vendor-defined device, as a KQ308 presents itself: no report ids, an
// 8-byte input report and an output report of outputBytes (the host counts
// one more: the report-id byte 0).
std::vector<std::uint8_t> VendorDescriptor(unsigned outputBytes);
// A boot keyboard: an input report and a 1-byte LED output report. The
// kernel's input layer binds to it, unlike the vendor-defined ones.
std::vector<std::uint8_t> KeyboardDescriptor();

// "8", "64" or any byte count 1..255 gives VendorDescriptor; "keyboard" the
// keyboard. Empty on an unknown kind.
std::vector<std::uint8_t> DescriptorForKind(const std::string& kind);

}  // namespace e2e
