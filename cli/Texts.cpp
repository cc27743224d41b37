// The sentences of units and runs.
#include "cli/Texts.h"

#include <cstdio>
#include <cstring>

#include "cli/Output.h"
#include "device/SupportedDevices.h"
#include "flash/ReleaseDevices.h"
#include "image/Image.h"
#include "res/i18n/Tr.h"

namespace kq308::cli {
namespace {
using i18n::Format;
using i18n::Tr;
using i18n::TrC;
using i18n::TrNoop;

// A text marked with TrNoop, in the words asked for.
const char* Say(Words words, const char* msgid) {
    return words == Words::User ? Tr(msgid) : msgid;
}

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

const char* KindWord(Words words, bool primary) {
    if (words == Words::English) return DeviceKind(primary);
    // TRANSLATORS: the kind of a device, as lists name it.
    return primary ? TrC("device kind", "primary") : TrC("device kind", "legacy");
}

}  // namespace

std::string UnitName(const ScannedDevice& device) {
    // TRANSLATORS: a device named by its path (%1$s) and serial number (%2$s).
    return Format(Tr("%1$s (serial %2$s)"),
                  {EscapeControls(device.info.path),
                   device.info.serial.empty() ? std::string("-") : EscapeControls(device.info.serial)});
}

std::string DownloadSuccessful(bool single, const ScannedDevice& device, const flash::UnitResult& result) {
    const std::string name = single ? EscapeControls(device.info.path) : UnitName(device);
    const std::string seconds = Seconds3(result.seconds);
    if (single && result.virtualDevice)
        // TRANSLATORS: %1$d bytes written to the device %2$s in %3$s seconds; %4$s: the
        // virtual (simulated) device's own verdict, in English.
        return Format(i18n::TrN("Download successful: %1$d byte to %2$s in %3$s s (virtual device: %4$s)",
                                "Download successful: %1$d bytes to %2$s in %3$s s (virtual device: %4$s)", kImageSize),
                      {kImageSize, name, seconds, result.virtualDevice->summary});
    // TRANSLATORS: %1$d bytes written to the device %2$s in %3$s seconds.
    return Format(i18n::TrN("Download successful: %1$d byte to %2$s in %3$s s",
                            "Download successful: %1$d bytes to %2$s in %3$s s", kImageSize),
                  {kImageSize, name, seconds});
}

std::string UnitFailure(Words words, bool single, const ScannedDevice& device, const flash::UnitResult& result) {
    using flash::UnitOutcome;
    const std::string& path = device.info.path;
    const std::string& reason = result.reason;
    if (result.virtualViolation) {
        const std::string& summary = result.virtualDevice ? result.virtualDevice->summary : reason;
        // TRANSLATORS: %s: what the virtual (simulated) device saw, in English.
        return single ? Format(Say(words, TrNoop("the virtual device saw a protocol violation: %s")), {summary})
                      // TRANSLATORS: %1$s: the virtual device's path; %2$s: what it saw, in English.
                      : Format(Say(words, TrNoop("the virtual device %1$s saw a protocol violation: %2$s")),
                               {path, summary});
    }
    // TRANSLATORS: %1$s: a device's path; %2$s: the reason, from the system or the device.
    const char* failed = Say(words, TrNoop("download to %1$s failed: %2$s"));
    switch (result.outcome) {
    case UnitOutcome::Done:
    case UnitOutcome::Running:
        if (result.exitCode != 0 && !result.simulateOutError.empty())
            // TRANSLATORS: %s: why the file (--simulate-out) could not be written.
            return Format(Say(words, TrNoop("the download succeeded, but what the virtual device received was not "
                                            "saved: %s")),
                          {result.simulateOutError});
        return {};
    case UnitOutcome::Failed:
        if (!result.hadThread) return path.empty() ? reason : Format(failed, {path, reason});
        if (single && !result.opened) return reason.empty() ? NoDevice(words) : reason;
        return Format(failed, {path, reason.empty() ? std::string(Say(words, TrNoop("unknown error"))) : reason});
    case UnitOutcome::Refused: {
        // The refusal's own words are English; the same sentence in the user's.
        std::string refusal = reason;
        if (result.notForRelease) {
            if (words == Words::User)
                // TRANSLATORS: %1$s: a device's path; %2$s: its vendor and product ids (0e8f:310d); %3$s: a
                // release's version (1.2.3); %4$s: the ids that release is for (1d79:0120, 7545:1369).
                refusal = Format(Tr("%1$s (%2$s) is not a device that release %3$s is for (it is for %4$s); "
                                    "nothing was written"),
                                 {path, DeviceIds(device.info.attributes), result.notForRelease->version,
                                  flash::ReleaseDeviceList(*result.notForRelease)});
        } else if (words == Words::User) {
            const char* english = TrNoop(
                "%1$s (%2$s) is a legacy device, which does not take this image; nothing "
                "was written");
            // TRANSLATORS: %1$s: a device's path; %2$s: its vendor and product ids (1D79:0120).
            const char* translated = Tr(english);
            if (std::strcmp(translated, english) != 0)
                refusal = Format(translated, {path, DeviceIds(device.info.attributes)});
        }
        if (single && !result.passedOver.empty())
            // TRANSLATORS: %1$s: why the device was refused; %2$s: why another device was passed over.
            return Format(Say(words, TrNoop("%1$s; a device probed before it was passed over: %2$s")),
                          {refusal, result.passedOver});
        return refusal;
    }
    case UnitOutcome::Stopped: {
        const std::string name = result.signal ? result.signal->name : Say(words, TrNoop("a stop signal"));
        if (!result.partialImage)
            return single ? StoppedBeforeWriting(words,
                                                 result.signal.value_or(flash::StopCause{TrNoop("a stop signal"), 0}))
                          // TRANSLATORS: %1$s: a device's path; %2$s: a signal's name (SIGINT).
                          : Format(Say(words, TrNoop("download to %1$s stopped by %2$s before it began; nothing was "
                                                     "written")),
                                   {path, name});
        // xgettext keeps a comment only right before the keyword.
        const char* stopped =
            // TRANSLATORS: %1$s: a device's path; %2$s: a signal's name (SIGINT); %3$s: how far the download
            // came, in percent (12.50).
            TrNoop(
                "download to %1$s stopped by %2$s at %3$s %%: the device holds a partial image "
                "and no valid firmware; download again before using it");
        if (single)
            // TRANSLATORS: the same with the transfer's own reason (%4$s) in brackets.
            return Format(Say(words, TrNoop("download to %1$s stopped by %2$s at %3$s %%: the device holds a partial "
                                            "image and no valid firmware; download again before using it (%4$s)")),
                          {path, name, Percent2(result.stoppedAtPercent), reason});
        return Format(Say(words, stopped), {path, name, Percent2(result.stoppedAtPercent)});
    }
    }
    return reason;
}

bool SimulateOutToldApart(const flash::UnitResult& result) {
    return !result.simulateOutError.empty() && (result.virtualViolation || result.outcome != flash::UnitOutcome::Done);
}

const char* ResultWord(const flash::UnitResult& result) {
    // TRANSLATORS: a unit's result in the summary's table ("ok", "failed", "refused", "stopped").
    if (result.exitCode == 0) return TrC("result", "ok");
    if (result.virtualViolation) return TrC("result", "failed");
    switch (result.outcome) {
    case flash::UnitOutcome::Refused:
        return TrC("result", "refused");
    case flash::UnitOutcome::Stopped:
        return TrC("result", "stopped");
    default:
        return TrC("result", "failed");
    }
}

std::string NoDevice(Words words) {
    std::string list;
    for (const SupportedDevice& device : SupportedDevices()) {
        if (!list.empty()) list += ", ";
        list += DeviceIds(device.vendorId, device.productId);
    }
    // TRANSLATORS: %s: the vendor and product ids looked for (1D79:0120, 1D79:1338).
    return Format(Say(words, TrNoop("no supported device found (looked for %s)")), {list});
}

std::string RunEndSentence(Words words, const flash::RunEnd& end) {
    switch (end.reason) {
    case flash::RunEndReason::Units:
        return {};
    case flash::RunEndReason::NoDevice:
        return NoDevice(words);
    case flash::RunEndReason::NoMatch: {
        std::string attached;
        for (const ScannedDevice& d : end.attached) {
            attached += attached.empty() ? "" : "; ";
            // TRANSLATORS: a device attached: %1$s its path, %2$s its kind (primary, legacy), %3$s its serial
            // number, %4$s its USB location.
            attached += Format(Say(words, TrNoop("%1$s (%2$s, serial %3$s, location %4$s)")),
                               {d.info.path, KindWord(words, d.primary), d.info.serial.empty() ? "-" : d.info.serial,
                                d.info.location.empty() ? "-" : d.info.location});
        }
        const std::string selector =
            end.selector ? end.selector->Describe() : std::string(Say(words, TrNoop("the selection")));
        if (attached.empty())
            // TRANSLATORS: %s: what the user selected (--serial S, --location L), in English.
            return Format(Say(words, TrNoop("no supported device matches %s; none is attached")), {selector});
        // TRANSLATORS: %1$s: what the user selected, in English; %2$s: the devices attached.
        return Format(Say(words, TrNoop("no supported device matches %1$s; attached: %2$s")), {selector, attached});
    }
    case flash::RunEndReason::LogUnwritable:
        // TRANSLATORS: %s: the log's file name and the system's reason.
        return Format(Say(words, TrNoop("cannot write the log %s")), {end.detail});
    case flash::RunEndReason::DeviceList:
    case flash::RunEndReason::ImageUnreadable:
    case flash::RunEndReason::ImageUnexpected:
        return end.detail;
    }
    return end.detail;
}

std::string StopDeferred(const flash::StopCause& cause, flash::UnitSource source) {
    switch (source) {
    case flash::UnitSource::Selected:
        // TRANSLATORS: %s: a signal's name (SIGINT, SIGTERM).
        return Format(Tr("%s: the download goes on, since stopping now would leave the device without valid "
                         "firmware; a second Ctrl-C (or signal) stops it anyway"),
                      {cause.name});
    case flash::UnitSource::Present:
        // TRANSLATORS: %s: a signal's name (SIGINT, SIGTERM).
        return Format(Tr("%s: the downloads go on, since stopping now would leave the devices without valid "
                         "firmware; a second Ctrl-C (or signal) stops them anyway"),
                      {cause.name});
    case flash::UnitSource::Arriving:
        break;
    }
    // TRANSLATORS: %s: a signal's name (SIGINT, SIGTERM).
    return Format(Tr("%s: no new units are taken; the downloads in progress go on, since stopping now would leave "
                     "those devices without valid firmware; a second Ctrl-C (or signal) stops them anyway"),
                  {cause.name});
}

std::string StoppedBeforeWriting(Words words, const flash::StopCause& cause) {
    const char* name = cause.name ? cause.name : TrNoop("a stop signal");
    if (words == Words::User && std::strcmp(name, "a stop signal") == 0) name = Tr(name);
    // TRANSLATORS: %s: a signal's name (SIGINT, SIGTERM).
    return Format(Say(words, TrNoop("stopped by %s before the download began; nothing was written to a device")),
                  {name});
}

std::string RecordLost(const ScannedDevice& device, const std::string& error) {
    // TRANSLATORS: %1$s: a device's path; %2$s: why the log could not take its record.
    return Format(Tr("the log lost the record of %1$s: %2$s"), {device.info.path, error});
}

const char* ResultsFollowOnStderr(bool single) {
    // TRANSLATORS: %s: why standard output is lost ("cannot write to standard output: Broken pipe").
    return single ? Tr("%s; the download goes on and its result follows here")
                  // TRANSLATORS: %s: why standard output is lost ("cannot write to standard output: Broken pipe").
                  : Tr("%s; the downloads go on and their results follow here");
}

}  // namespace kq308::cli
