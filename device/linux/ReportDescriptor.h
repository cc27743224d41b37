#pragma once
// Report lengths from a HID report descriptor, counted as Windows counts them
// in its HID capabilities: the largest report of each kind in whole bytes,
// plus one byte for the report id (present on the wire or not).

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/HidBackend.h"

namespace kq308 {

// The HID caps as the parser fills them: usage page and usage of the first
// top-level collection, a length of 0 when there are no such reports.
struct ReportDescriptorInfo : HidCaps {
    bool reportIds = false;
};

// False with a reason when the descriptor is malformed (an item running past
// the end, Pop without Push, an unbalanced collection) or declares a report
// whose size overflows or exceeds what a report length can say.
bool ParseReportDescriptor(const std::uint8_t* data, std::size_t length, ReportDescriptorInfo& info,
                           std::string& error);

}  // namespace kq308
