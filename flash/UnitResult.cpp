// Judging a finished unit.
#include "flash/UnitResult.h"

#include <cstdio>

#include "device/DeviceScan.h"
#include "device/SupportedDevices.h"
#include "device/Transfer.h"
#include "flash/ExitCode.h"

namespace kq308::flash {
namespace {}  // namespace

std::string NoDeviceMessage() {
    std::string list;
    for (const SupportedDevice& device : SupportedDevices()) {
        if (!list.empty()) list += ", ";
        list += DeviceIds(device.vendorId, device.productId);
    }
    return "no supported device found (looked for " + list + ")";
}

std::string NoMatchMessage(const DeviceSelector& selector, IHidBackend& backend) {
    std::string attached;
    for (const ScannedDevice& d : ScanSupportedDevices(backend)) {
        attached += attached.empty() ? "" : "; ";
        attached += d.info.path + " (" + DeviceKind(d.primary) + ", serial " +
                    (d.info.serial.empty() ? "-" : d.info.serial) + ", location " +
                    (d.info.location.empty() ? "-" : d.info.location) + ")";
    }
    return "no supported device matches " + selector.Describe() +
           (attached.empty() ? "; none is attached" : "; attached: " + attached);
}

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
    const std::string& path = unit.Device().info.path;
    switch (unit.Outcome()) {
    case UnitOutcome::Done:
    case UnitOutcome::Running:
        break;
    case UnitOutcome::Failed:
        result.word = "failed";
        if (!unit.HadThread()) {
            result.exitCode = kExitTransferFailed;
            result.message = path.empty() ? unit.Error() : "download to " + path + " failed: " + unit.Error();
            break;
        }
        if (single && !unit.Opened()) {
            // As a single download always told it: no device it could use.
            result.exitCode = kExitNoDevice;
            result.message = unit.Error().empty() ? NoDeviceMessage() : unit.Error();
            break;
        }
        result.exitCode = kExitTransferFailed;
        result.message = "download to " + path + " failed: " + (unit.Error().empty() ? "unknown error" : unit.Error());
        break;
    case UnitOutcome::Refused:
        result.word = "refused";
        result.exitCode = kExitTransferFailed;
        result.message = unit.Error();
        if (single && !unit.PassedOver().empty())
            result.message += "; a device probed before it was passed over: " + unit.PassedOver();
        break;
    case UnitOutcome::Stopped:
        result.word = "stopped";
        result.exitCode = lastStop.exitCode;
        result.signal = lastStop;
        if (!unit.Transferring()) {
            result.message = single ? std::string("stopped by ") + lastStop.name +
                                          " before the download began; nothing was written to a device"
                                    : "download to " + path + " stopped by " + lastStop.name +
                                          " before it began; nothing was written";
            break;
        }
        result.partialImage = true;
        result.stoppedAtPercent = unit.Progress() / 100.0;
        result.message = "download to " + path + " stopped by " + lastStop.name + " at " +
                         PercentText(unit.Progress()) +
                         " %: the device holds a partial image and no valid firmware; download again before using it";
        if (single) result.message += " (" + unit.Error() + ")";
        break;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", unit.Seconds());
    result.seconds = std::stod(seconds);
    if (unit.Opened() || !single) result.virtualDevice = FindVirtualVerdict(choice, path);
    if (result.virtualDevice && result.exitCode == kExitOk && !result.virtualDevice->passed) {
        result.exitCode = kExitTransferFailed;
        result.word = "failed";
        result.message = (single ? "the virtual device saw a protocol violation: "
                                 : "the virtual device " + path + " saw a protocol violation: ") +
                         result.virtualDevice->summary;
    }
    return result;
}

}  // namespace kq308::flash
