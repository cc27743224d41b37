// The sentences of units and runs.
#include "cli/Texts.h"

#include <cstdio>

#include "cli/Output.h"
#include "image/Image.h"

namespace kq308::cli {
namespace {

std::string Seconds3(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

std::string UnitName(const ScannedDevice& device) {
    return EscapeControls(device.info.path) + " (serial " +
           (device.info.serial.empty() ? "-" : EscapeControls(device.info.serial)) + ")";
}

std::string DownloadSuccessful(bool single, const ScannedDevice& device, const flash::UnitResult& result) {
    std::string line = "Download successful: " + std::to_string(kImageSize) + " bytes to " +
                       (single ? EscapeControls(device.info.path) : UnitName(device)) + " in " +
                       Seconds3(result.seconds) + " s";
    if (single && result.virtualDevice) line += " (virtual device: " + result.virtualDevice->summary + ")";
    return line;
}

}  // namespace kq308::cli
