// kq308 list.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/EventJson.h"
#include "cli/Output.h"
#include "cli/Texts.h"
#include "res/i18n/Tr.h"
#include "device/DefaultHidBackend.h"
#include "device/DebugText.h"
#include "device/DeviceScan.h"
#include "device/SupportedDevices.h"
#include "flash/UnitResult.h"

namespace kq308::cli {

// Scans the devices once, prints them on stdout as one JSON object or as a line of text each, and
// then derives the exit code. Lost output is checked before the device count, so it yields
// kExitOutputFailed even when no device was found. Devices that cannot be opened are listed with
// their reason, but do not count as usable.
int RunList(bool json, bool verbose) {
    if (verbose) SetDebugTextsToStderr(true);
    HidBackendChoice choice;
    std::string error;
    if (!ChooseHidBackend(false, choice, error)) {
        PrintError(error);
        return kExitUsage;
    }

    // The scan that download's detection makes: a device it would pass over
    // is listed with the reason.
    const std::vector<ScannedDevice> devices = ScanSupportedDevices(*choice.backend);
    if (json) {
        // Made an array explicitly: a default Json is null, and without devices the output would
        // read "devices": null instead of an empty list.
        Json list = Json::array();
        for (const ScannedDevice& d : devices) {
            list.push_back({{"path", d.info.path},
                            {"vendor_id", Hex4(d.info.attributes.vendorId)},
                            {"product_id", Hex4(d.info.attributes.productId)},
                            {"kind", DeviceKind(d.primary)},
                            {"output_report_length", d.info.caps.outputReportLength},
                            {"input_report_length", d.info.caps.inputReportLength},
                            {"serial", NullIfEmpty(d.info.serial)},
                            {"location", NullIfEmpty(d.info.location)},
                            {"openable", d.skipReason.empty()},
                            {"error", NullIfEmpty(d.skipReason)}});
        }
        PrintOut(JsonLine(Json{{"devices", list}}));
    } else {
        for (const ScannedDevice& d : devices) {
            char length[48];
            // The fixed text takes 21 characters and a 32-bit number at most 10, so with the
            // terminator 32 of the 48 bytes are used.
            std::snprintf(length, sizeof length, "output report length %u",
                          static_cast<unsigned>(d.info.caps.outputReportLength));
            // Path, serial, location and reason come from outside and may hold control characters;
            // escaped, a newline in one cannot split the device's line. An empty serial or
            // location shows as "-", so that its label is never left without a value.
            PrintOut(EscapeControls(d.info.path) + "  " + DeviceIds(d.info.attributes) + "  " +
                     Pad(DeviceKind(d.primary), 7) + "  " + length + "  serial " +
                     (d.info.serial.empty() ? "-" : EscapeControls(d.info.serial)) + "  location " +
                     (d.info.location.empty() ? "-" : EscapeControls(d.info.location)) +
                     (d.skipReason.empty() ? "" : "  cannot be opened: " + EscapeControls(d.skipReason)) + "\n");
        }
    }
    // Tested after all printing and before the verdicts below, so that a script does not take a
    // cut list for a complete one.
    if (std::string reason; !StdoutIntact(reason)) {
        PrintError(reason);
        return kExitOutputFailed;
    }
    // The exit code tells whether a download would find a device now.
    if (devices.empty()) {
        PrintError(NoDevice(Words::User));
        return kExitNoDevice;
    }
    // Devices were found but none can be used, which gives the same exit code as finding none.
    // front() needs a non-empty list, which the return above ensures; only the first device's
    // reason is repeated here, since the list already gives each one.
    if (!AnyUsable(devices)) {
        // TRANSLATORS: %s: why the first device found cannot be used, from the system.
        PrintError(i18n::Format(i18n::Tr("no supported device can be used now: %s"), {devices.front().skipReason}));
        return kExitNoDevice;
    }
    return kExitOk;
}

}  // namespace kq308::cli
