// kq308 station: a production line's station. Each supported unit plugged in
// is written at once, beside those in progress, and once per plug.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/DeviceCommon.h"
#include "cli/MultiReport.h"
#include "cli/Output.h"
#include "cli/StopSignals.h"
#include "cli/UnitFlash.h"
#include "device/DebugText.h"
#include "device/DeviceScan.h"
#include "device/SerializedHidBackend.h"
#include "device/Sleeper.h"
#include "image/Downloader.h"
#include "platform/FileIo.h"

namespace kq308::cli {
namespace {

// A unit is the same unit while its serial number (else its location, else
// its path) stays present.
std::string Identity(const HidInterfaceInfo& info) {
    if (!info.serial.empty()) return "serial:" + info.serial;
    if (!info.location.empty()) return "location:" + info.location;
    return "path:" + info.path;
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

int RunStation(const StationOptions& options) {
    if (options.verbose) SetDebugTextsToStderr(true);
    CMultiReporter reporter(options.json);
    InstallStopHandlers();
    ImmediateStop immediate{options.json};
    StopImmediately(ComposeImmediateStop, &immediate);

    BackendChoice choice;
    if (std::string error; !ChooseBackend(false, choice, error)) {
        PrintError(error);
        return kExitUsage;
    }
    // Read and checked once; every unit is sent the same bytes.
    CDownloader image(*choice.backend, DefaultSleeper());
    if (int rc = LoadImage(image, options.source); rc != kExitOk) return rc;
    const std::string checksum = Checksum4(image.GetChecksum());
    // A log that cannot be written is found now, not after the first unit.
    if (!options.log.empty()) {
        if (std::string error; !AppendDurably(options.log.c_str(), "", error)) {
            PrintError("cannot write the log " + error);
            return kExitOutputFailed;
        }
    }
    reporter.Image(options.source.file, image.GetChecksum());

    // From here a first signal ends the waiting for new units; transfers in
    // progress finish, unless a second signal stops them.
    CountStopSignals();
    // Made before the first look, so that no arrival in between is missed.
    // The units' threads enumerate on their own; the shared backend takes them in turn.
    SerializedHidBackend shared(*choice.backend);
    std::unique_ptr<IHidChangeMonitor> monitor = shared.WatchChanges();
    const std::span<const std::uint8_t, kTransferImageSize> bytes(image.GetImage(), kTransferImageSize);
    std::vector<std::unique_ptr<CUnitFlash>> running;
    std::set<std::string> handled;  // units present that had their turn
    int started = 0, flashed = 0, failed = 0, refused = 0, exitCode = kExitOk, signalsSeen = 0;
    bool waiting = true, look = true, logFailed = false;
    reporter.Waiting(-1);

    for (;;) {
        const int signals = StopSignalCount();
        if (signals > signalsSeen) {
            if (signalsSeen == 0) {
                waiting = false;
                if (!running.empty())
                    reporter.Warn(std::string(LastStopSignal().name) +
                                  ": no new units are taken; the downloads in progress go on, since stopping now "
                                  "would leave those devices without valid firmware; a second Ctrl-C (or signal) "
                                  "stops them anyway");
            }
            if (signals >= 2)
                for (auto& unit : running) unit->RequestStop();
            signalsSeen = signals;
        }
        if (waiting && options.count > 0 && started >= options.count) waiting = false;

        if (look && waiting) {
            const std::vector<ScannedDevice> present = DescribeSupportedDevices(shared);
            std::set<std::string> now;
            for (const ScannedDevice& device : present) now.insert(Identity(device.info));
            // A unit that has gone may come back and is then written again.
            std::erase_if(handled, [&](const std::string& id) { return !now.count(id); });
            for (const ScannedDevice& device : present) {
                if (options.count > 0 && started >= options.count) break;
                if (!handled.insert(Identity(device.info)).second) continue;
                running.push_back(
                    std::make_unique<CUnitFlash>(shared, device, bytes, SystemSleeper(), kNewUnitOpenGrace));
                reporter.Started(*running.back());
                ++started;
            }
        }

        for (auto it = running.begin(); it != running.end();) {
            const CUnitFlash& unit = **it;
            if (!unit.Finished()) {
                ++it;
                continue;
            }
            const UnitVerdict verdict = JudgeUnit(unit, choice);
            reporter.Finished(unit, verdict);
            if (verdict.exitCode == kExitOk) {
                ++flashed;
            } else {
                ++(unit.Result() == CUnitFlash::Outcome::Refused ? refused : failed);
                if (exitCode == kExitOk || verdict.exitCode != kExitTransferFailed) exitCode = verdict.exitCode;
            }
            if (!options.log.empty()) {
                const HidInterfaceInfo& info = unit.Device().info;
                Json record{{"time", UtcNow()},
                            {"path", info.path},
                            {"serial", NullIfEmpty(info.serial)},
                            {"location", NullIfEmpty(info.location)},
                            {"vendor_id", Hex4(info.attributes.vendorId)},
                            {"product_id", Hex4(info.attributes.productId)},
                            {"image", options.source.file},
                            {"checksum", checksum},
                            {"ok", verdict.exitCode == kExitOk},
                            {"seconds", verdict.extra["seconds"]}};
                if (verdict.exitCode != kExitOk) record["error"] = verdict.message;
                if (std::string error; !AppendDurably(options.log.c_str(), JsonLine(record), error)) {
                    // Told every time: a line record that is missing matters on a line.
                    reporter.Warn("the log lost the record of " + info.path + ": " + error);
                    logFailed = true;
                }
            }
            it = running.erase(it);
        }

        if (!waiting && running.empty()) break;
        std::vector<const CUnitFlash*> shown;
        shown.reserve(running.size());
        for (auto& unit : running) shown.push_back(unit.get());
        reporter.Progress(shown, "flashed " + std::to_string(flashed) + ", failed " + std::to_string(failed) +
                                     ", refused " + std::to_string(refused) +
                                     (waiting ? "; waiting for units (Ctrl-C ends)" : ""));
        // Blocks until a unit comes or goes; wakes sooner only to show progress
        // or to notice a stop signal.
        const auto timeout = std::chrono::milliseconds(running.empty() ? 250 : 50);
        look = monitor->WaitForChange(timeout) == IHidChangeMonitor::Wake::Changed;
    }
    if (exitCode == kExitOk && logFailed) exitCode = kExitOutputFailed;
    reporter.Summary(flashed, failed + refused, exitCode);
    ReleaseStopHandlers(exitCode);
    return exitCode;
}

}  // namespace kq308::cli
