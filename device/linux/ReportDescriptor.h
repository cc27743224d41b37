#pragma once
// Report lengths from a HID report descriptor, counted as Windows counts them
// in its HID capabilities: the largest report of each kind in whole bytes,
// plus one byte for the report id (present on the wire or not).

#include <cstddef>
#include <cstdint>
#include <string>

namespace kq308 {

struct ReportDescriptorInfo {
    std::uint16_t usagePage = 0;  // of the first top-level collection
    std::uint16_t usage = 0;
    std::uint16_t inputReportLength = 0;  // 0 when there are no such reports
    std::uint16_t outputReportLength = 0;
    std::uint16_t featureReportLength = 0;
    bool reportIds = false;
};

// False with a reason when the descriptor is malformed (an item running past
// the end, Pop without Push, an unbalanced collection) or declares a report
// whose size overflows or exceeds what a report length can say.
bool ParseReportDescriptor(const std::uint8_t* data, std::size_t length, ReportDescriptorInfo& info,
                           std::string& error);

}  // namespace kq308
