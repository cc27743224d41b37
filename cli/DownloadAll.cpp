// kq308 download --all: every supported device present gets the image at once.
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <thread>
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

namespace kq308::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The supported devices present, waiting up to `seconds` for the first.
std::vector<ScannedDevice> FindDevices(IHidBackend& backend, double seconds, CMultiReporter& reporter) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Made before the look, so that no arrival in between is missed.
    std::unique_ptr<IHidChangeMonitor> monitor = backend.WatchChanges();
    bool announced = false;
    for (;;) {
        std::vector<ScannedDevice> devices = DescribeSupportedDevices(backend);
        const auto now = Clock::now();
        if (!devices.empty() || now >= deadline) return devices;
        if (!announced) {
            reporter.Waiting(seconds);
            announced = true;
        }
        monitor->WaitForChange(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                               std::chrono::milliseconds(1));
    }
}

}  // namespace

int RunDownloadAll(const DownloadOptions& options) {
    if (options.verbose) SetDebugTextsToStderr(true);
    CMultiReporter reporter(options.json);
    auto fail = [&](int exitCode, const std::string& message, bool print) {
        if (print) PrintError(message);
        if (options.json) {
            PrintOut(JsonLine(Json{{"event", "result"},
                                   {"ok", false},
                                   {"exit_code", exitCode},
                                   {"path", nullptr},
                                   {"serial", nullptr},
                                   {"error", message}}));
            reporter.Summary(0, 0, exitCode);
        }
        return exitCode;
    };
    InstallStopHandlers();
    ImmediateStop immediate{options.json};
    StopImmediately(ComposeImmediateStop, &immediate);

    BackendChoice choice;
    if (std::string error; !ChooseBackend(options.simulate, choice, error)) return fail(kExitUsage, error, true);
    // The image is read and checked once; every unit is sent the same bytes.
    CDownloader image(*choice.backend, DefaultSleeper());
    if (int rc = LoadImage(image, options.source); rc != kExitOk) return fail(rc, image.GetLastError(), false);
    reporter.Image(options.source.file, image.GetChecksum());

    // The units' threads enumerate on their own; the shared backend takes them in turn.
    SerializedHidBackend shared(*choice.backend);
    const std::vector<ScannedDevice> devices = FindDevices(shared, options.waitSeconds, reporter);
    if (devices.empty()) return fail(kExitNoDevice, NoDeviceMessage(), true);

    // From here on a signal is only counted: the first one warns, the second
    // stops every transfer after its current report.
    CountStopSignals();
    const std::span<const std::uint8_t, kTransferImageSize> bytes(image.GetImage(), kTransferImageSize);
    std::vector<std::unique_ptr<CUnitFlash>> units;
    // Waited for, a unit may have just been plugged in and not be open to us yet.
    const auto openGrace = options.waitSeconds > 0 ? kNewUnitOpenGrace : std::chrono::milliseconds{0};
    for (const ScannedDevice& device : devices) {
        units.push_back(std::make_unique<CUnitFlash>(shared, device, bytes, SystemSleeper(), openGrace));
        reporter.Started(*units.back());
    }

    int ok = 0, failed = 0, exitCode = kExitOk, signalsSeen = 0;
    std::vector<CUnitFlash*> running;
    running.reserve(units.size());
    for (auto& unit : units) running.push_back(unit.get());
    while (!running.empty()) {
        const int signals = StopSignalCount();
        if (signals > signalsSeen) {
            if (signalsSeen == 0)
                reporter.Warn(std::string(LastStopSignal().name) +
                              ": the downloads go on, since stopping now would leave the devices without valid "
                              "firmware; a second Ctrl-C (or signal) stops them anyway");
            if (signals >= 2)
                for (CUnitFlash* unit : running) unit->RequestStop();
            signalsSeen = signals;
        }
        for (auto it = running.begin(); it != running.end();) {
            if (!(*it)->Finished()) {
                ++it;
                continue;
            }
            const UnitVerdict verdict = JudgeUnit(**it, choice);
            reporter.Finished(**it, verdict);
            if (verdict.exitCode == kExitOk) {
                ++ok;
            } else {
                ++failed;
                // A signal's code outranks a failed unit's.
                if (exitCode == kExitOk || verdict.exitCode != kExitTransferFailed) exitCode = verdict.exitCode;
            }
            it = running.erase(it);
        }
        reporter.Progress({running.begin(), running.end()});
        if (!running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reporter.Summary(ok, failed, exitCode);
    ReleaseStopHandlers(exitCode);
    return exitCode;
}

}  // namespace kq308::cli
