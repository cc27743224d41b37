#pragma once
// Judges what one emulated device received against what the scenario expects,
// with the device-side protocol model and an independent report-by-report
// comparison.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/emulator/UhidDevice.h"

namespace e2e {

enum class Expectation {
    Image,    // the whole image, byte-exact, with the required pauses
    Prefix,   // unplugged: the reports up to the unplug, byte-exact and paced
    Refused,  // opened, nothing written (a legacy device)
    Never,    // never opened, nothing written
    Nothing,  // nothing written, opened or not (a page may open a device before it refuses it)
    Any,      // only reported
};

struct Judgement {
    bool passed = true;
    std::vector<std::string> lines;  // one readable finding each
};

// reportLength: L, the output report length the host sees (report-id byte
// included). expectedImage: 16384 bytes, needed for Image and Prefix.
Judgement JudgeDevice(const UhidDevice& device, Expectation expectation, std::size_t reportLength,
                      const std::vector<std::uint8_t>& expectedImage, std::chrono::nanoseconds tolerance);

// The report that a correct host sends as the index-th one: 0 is the command,
// 1 + i is data report i.
std::vector<std::uint8_t> ExpectedReport(std::size_t index, std::size_t reportLength,
                                         const std::vector<std::uint8_t>& image);

}  // namespace e2e
