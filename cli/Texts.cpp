// The sentences of units and runs.
#include "cli/Texts.h"

#include <cstdio>

#include "cli/EventJson.h"
#include "cli/Output.h"
#include "device/SupportedDevices.h"
#include "image/Image.h"

namespace kq308::cli {
namespace {

std::string Seconds3(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string Percent2(double percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", percent);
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

std::string UnitFailure(bool single, const ScannedDevice& device, const flash::UnitResult& result) {
    using flash::UnitOutcome;
    const std::string& path = device.info.path;
    const std::string& reason = result.reason;
    if (result.virtualViolation) {
        const std::string& summary = result.virtualDevice ? result.virtualDevice->summary : reason;
        return single ? "the virtual device saw a protocol violation: " + summary
                      : "the virtual device " + path + " saw a protocol violation: " + summary;
    }
    switch (result.outcome) {
    case UnitOutcome::Done:
    case UnitOutcome::Running:
        if (result.exitCode != 0 && !result.simulateOutError.empty())
            return "the download succeeded, but what the virtual device received was not saved: " +
                   result.simulateOutError;
        return {};
    case UnitOutcome::Failed:
        if (!result.hadThread) return path.empty() ? reason : "download to " + path + " failed: " + reason;
        if (single && !result.opened) return reason.empty() ? NoDevice() : reason;
        return "download to " + path + " failed: " + (reason.empty() ? "unknown error" : reason);
    case UnitOutcome::Refused:
        if (single && !result.passedOver.empty())
            return reason + "; a device probed before it was passed over: " + result.passedOver;
        return reason;
    case UnitOutcome::Stopped: {
        const std::string name = result.signal ? result.signal->name : "a stop signal";
        if (!result.partialImage)
            return single ? StoppedBeforeWriting(result.signal.value_or(flash::StopCause{"a stop signal", 0}))
                          : "download to " + path + " stopped by " + name + " before it began; nothing was written";
        std::string text = "download to " + path + " stopped by " + name + " at " + Percent2(result.stoppedAtPercent) +
                           " %: the device holds a partial image and no valid firmware; download again before using it";
        if (single) text += " (" + reason + ")";
        return text;
    }
    }
    return reason;
}

bool SimulateOutToldApart(const flash::UnitResult& result) {
    return !result.simulateOutError.empty() && (result.virtualViolation || result.outcome != flash::UnitOutcome::Done);
}

const char* ResultWord(const flash::UnitResult& result) {
    if (result.exitCode == 0) return "ok";
    if (result.virtualViolation) return "failed";
    switch (result.outcome) {
    case flash::UnitOutcome::Refused:
        return "refused";
    case flash::UnitOutcome::Stopped:
        return "stopped";
    default:
        return "failed";
    }
}

std::string NoDevice() {
    std::string list;
    for (const SupportedDevice& device : SupportedDevices()) {
        if (!list.empty()) list += ", ";
        list += DeviceIds(device.vendorId, device.productId);
    }
    return "no supported device found (looked for " + list + ")";
}

std::string RunEndSentence(const flash::RunEnd& end) {
    switch (end.reason) {
    case flash::RunEndReason::Units:
        return {};
    case flash::RunEndReason::NoDevice:
        return NoDevice();
    case flash::RunEndReason::NoMatch: {
        std::string attached;
        for (const ScannedDevice& d : end.attached) {
            attached += attached.empty() ? "" : "; ";
            attached += d.info.path + " (" + (d.primary ? "primary" : "legacy") + ", serial " +
                        (d.info.serial.empty() ? "-" : d.info.serial) + ", location " +
                        (d.info.location.empty() ? "-" : d.info.location) + ")";
        }
        return "no supported device matches " +
               (end.selector ? end.selector->Describe() : std::string("the selection")) +
               (attached.empty() ? "; none is attached" : "; attached: " + attached);
    }
    case flash::RunEndReason::LogUnwritable:
        return "cannot write the log " + end.detail;
    case flash::RunEndReason::DeviceList:
    case flash::RunEndReason::ImageUnreadable:
    case flash::RunEndReason::ImageUnexpected:
        return end.detail;
    }
    return end.detail;
}

std::string StopDeferred(const flash::StopCause& cause, flash::UnitSource source) {
    const std::string name = cause.name;
    switch (source) {
    case flash::UnitSource::Selected:
        return name +
               ": the download goes on, since stopping now would leave the device without valid firmware; a second "
               "Ctrl-C (or signal) stops it anyway";
    case flash::UnitSource::Present:
        return name +
               ": the downloads go on, since stopping now would leave the devices without valid firmware; a second "
               "Ctrl-C (or signal) stops them anyway";
    case flash::UnitSource::Arriving:
        break;
    }
    return name +
           ": no new units are taken; the downloads in progress go on, since stopping now would leave those devices "
           "without valid firmware; a second Ctrl-C (or signal) stops them anyway";
}

std::string StoppedBeforeWriting(const flash::StopCause& cause) {
    return std::string("stopped by ") + cause.name + " before the download began; nothing was written to a device";
}

std::string RecordLost(const ScannedDevice& device, const std::string& error) {
    return "the log lost the record of " + device.info.path + ": " + error;
}

const char* ResultsFollowOnStderr(bool single) {
    return single ? "; the download goes on and its result follows here"
                  : "; the downloads go on and their results follow here";
}

}  // namespace kq308::cli
