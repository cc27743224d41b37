#pragma once
// The sentences kq308 tells of units and runs, in one place.

#include <string>

#include "device/DeviceScan.h"
#include "flash/UnitResult.h"

namespace kq308::cli {

// "PATH (serial S)": how the texts of several units name one.
std::string UnitName(const ScannedDevice& device);

// A unit written: "Download successful: 16384 bytes to NAME in S s", a
// single download's with the virtual device's verdict.
std::string DownloadSuccessful(bool single, const ScannedDevice& device, const flash::UnitResult& result);

}  // namespace kq308::cli
