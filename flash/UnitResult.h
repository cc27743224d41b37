#pragma once
// What a finished unit comes to: the exit code a single download of it would
// give, the reason when it failed, and what its result tells beside them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/DefaultHidBackend.h"
#include "device/SelectedHidBackend.h"
#include "device/virtual/ProtocolModel.h"
#include "flash/StopRequest.h"
#include "flash/UnitFlash.h"

namespace kq308::flash {

// The virtual device's own verdict on what it received, when the unit is one.
struct VirtualVerdict {
    bool complete = false;
    int checksum = 0;
    int violations = 0;
    bool passed = false;
    std::string summary;
    std::vector<std::uint8_t> image;  // what it received
};
std::optional<VirtualVerdict> FindVirtualVerdict(const HidBackendChoice& choice, const std::string& path);

struct UnitResult {
    int exitCode = 0;
    std::string message;  // empty for success
    // "ok", "failed", "refused" or "stopped", as the summary's table shows it.
    const char* word = "ok";
    double seconds = 0;
    // Set when a stop signal ended the unit; partialImage when it had begun writing.
    std::optional<StopCause> signal;
    bool partialImage = false;
    double stoppedAtPercent = 0;
    std::optional<VirtualVerdict> virtualDevice;
    std::string simulateOutError;  // --simulate-out could not be saved
};

std::string NoDeviceMessage();
// The selector and what is attached, so that the user can pick again.
std::string NoMatchMessage(const DeviceSelector& selector, IHidBackend& backend);

// `single`: the texts of a single download (a legacy device names the one
// passed over before it; a stop adds the transfer's own reason).
UnitResult JudgeUnit(const UnitFlash& unit, const HidBackendChoice& choice, const StopCause& lastStop, bool single);

}  // namespace kq308::flash
