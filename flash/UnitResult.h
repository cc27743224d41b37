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

// Facts only: the front end words them.
struct UnitResult {
    UnitOutcome outcome = UnitOutcome::Done;
    int exitCode = 0;
    // The unit's own reason for anything but Done: the transfer's, the
    // opening's, the refusal's; empty when there is none.
    std::string reason;
    std::string passedOver;  // why a device found before it was passed over
    bool opened = false;     // the device was open (nothing is written before)
    bool hadThread = true;   // false: no thread could be started, nothing was written
    // Refused because the release is not for the unit: that release.
    std::optional<ReleaseTarget> notForRelease;
    double seconds = 0;
    // Set when a stop signal ended the unit; partialImage when it had begun writing.
    std::optional<StopCause> signal;
    bool partialImage = false;
    double stoppedAtPercent = 0;
    std::optional<VirtualVerdict> virtualDevice;
    bool virtualViolation = false;  // the transfer ended, but the virtual device saw a protocol violation
    std::string simulateOutError;   // --simulate-out could not be saved
};

// `single`: a single download's rules (a unit that could not be opened is no
// device to use: exit 3).
UnitResult JudgeUnit(const UnitFlash& unit, const HidBackendChoice& choice, const StopCause& lastStop, bool single);

}  // namespace kq308::flash
