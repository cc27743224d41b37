// Judging a finished unit.
#include "flash/UnitResult.h"

#include <cstdio>

#include "flash/ExitCode.h"

namespace kq308::flash {

// Turns a finished unit into plain facts and an exit code. JudgeUnit copies what the unit reports,
// maps its outcome to a code, then looks the unit up by path among the virtual devices, whose
// verdict can still turn success into failure. Without a virtual backend or a matching path there
// is no verdict and the code stands. Call it only after Finished(), since outcome, reason and
// seconds are not valid earlier.
std::optional<VirtualVerdict> FindVirtualVerdict(const HidBackendChoice& choice, const std::string& path) {
    if (!choice.virtualBackend) return std::nullopt;
    std::optional<VirtualVerdict> verdict;
    for (std::size_t i = 0; i < choice.virtualBackend->DeviceCount(); ++i) {
        if (choice.virtualBackend->Path(i) != path) continue;
        const ProtocolModel model = choice.virtualBackend->Model(i);
        verdict = VirtualVerdict{model.IsComplete(), model.Checksum(), static_cast<int>(model.ViolationCount()),
                                 model.Passed(),     model.Summary(),  model.Image()};
    }
    return verdict;
}

UnitResult JudgeUnit(const UnitFlash& unit, const HidBackendChoice& choice, const StopCause& lastStop, bool single) {
    UnitResult result;
    result.outcome = unit.Outcome() == UnitOutcome::Running ? UnitOutcome::Done : unit.Outcome();
    result.reason = unit.Error();
    result.passedOver = unit.PassedOver();
    if (const ReleaseTarget* release = unit.NotForRelease()) result.notForRelease = *release;
    result.opened = unit.Opened();
    result.hadThread = unit.HadThread();
    switch (result.outcome) {
    case UnitOutcome::Done:
    case UnitOutcome::Running:
        break;
    case UnitOutcome::Failed:
        // As a single download always told it: no device it could use.
        result.exitCode = single && result.hadThread && !result.opened ? kExitNoDevice : kExitTransferFailed;
        break;
    case UnitOutcome::Refused:
        result.exitCode = kExitTransferFailed;
        break;
    case UnitOutcome::Stopped:
        result.exitCode = lastStop.exitCode;
        result.signal = lastStop;
        if (unit.Transferring()) {
            result.partialImage = true;
            // Progress counts hundredths of a percent: 4250 gives 42.5.
            result.stoppedAtPercent = unit.Progress() / 100.0;
        }
        break;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", unit.Seconds());
    // Through text and back, to round to milliseconds: 1.23456 becomes 1.235.
    result.seconds = std::stod(seconds);
    // A single unit may have started without a path, so its Device() is read only once it has
    // opened.
    if (unit.Opened() || !single) result.virtualDevice = FindVirtualVerdict(choice, unit.Device().info.path);
    // Only a success is overruled; a failed, refused or stopped unit keeps its own code.
    if (result.virtualDevice && result.exitCode == kExitOk && !result.virtualDevice->passed) {
        result.exitCode = kExitTransferFailed;
        result.virtualViolation = true;
    }
    return result;
}

}  // namespace kq308::flash
