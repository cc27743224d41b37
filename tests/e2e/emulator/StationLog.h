#pragma once
// Judges a station's JSON-lines log against what the devices received: one
// line per unit the program took, each naming that unit and telling the truth
// about it (ok exactly when the device holds the whole image byte-exact).

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/emulator/DeviceVerdict.h"
#include "tests/e2e/emulator/UhidDevice.h"

namespace e2e {

struct LoggedDevice {
    const UhidDevice* device;
    Expectation expectation;
    std::size_t reportLength;  // L, report-id byte included
};

// Units are matched to lines by path, serial and location, each unit once, in
// the order they were first opened; units taken one after another (one closed
// before the next was opened) must appear in that order, units written side by
// side in any. command: the program's arguments, one of which names the image.
Judgement JudgeStationLog(const std::string& logPath, const std::vector<LoggedDevice>& devices,
                          const std::vector<std::uint8_t>& image, const std::vector<std::string>& command);

}  // namespace e2e
