// Starting a run from the command line.
#include "cli/DeviceRun.h"

#include <array>
#include <memory>

#include "cli/EventJson.h"
#include "cli/ImageSource.h"
#include "cli/Output.h"
#include "cli/Printers.h"
#include "cli/StopSignals.h"
#include "cli/Texts.h"
#include "device/DefaultHidBackend.h"
#include "device/DebugText.h"
#include "image/Sha256.h"
#include "platform/SystemIdentity.h"

namespace kq308::cli {
namespace {

// The stop signals, as the run asks for them.
class SignalStop final : public flash::StopRequest {
public:
    void Count() override { CountStopSignals(); }
    int Stops() const override { return StopSignalCount(); }
    flash::StopCause Last() const override { return LastStopSignal(); }
};

// The lines a stop signal leaves before anything was written: a single
// download's result, or that of a run of several units and its summary.
struct ImmediateStop {
    bool json;
    bool single;
};

void ComposeImmediateStop(const flash::StopCause& signal, std::string& errLine, std::string& outLine, void* context) {
    const auto* stop = static_cast<const ImmediateStop*>(context);
    const std::string message = StoppedBeforeWriting(Words::English, signal);
    errLine = "kq308: " + StoppedBeforeWriting(Words::User, signal) + "\n";
    if (!stop->json) return;
    Json result = ResultEvent(stop->single, signal.exitCode, message, nullptr, nullptr);
    result["signal"] = signal.name;
    outLine = JsonLine(result);
    if (!stop->single) outLine += JsonLine(SummaryEvent(0, 0, signal.exitCode));
}

}  // namespace

void RefuseBeforeRun(bool json, bool single, int exitCode, const std::string& message) {
    PrintError(message);
    if (!json) return;
    std::string lines = JsonLine(ResultEvent(single, exitCode, message, nullptr, nullptr));
    if (!single) lines += JsonLine(SummaryEvent(0, 0, exitCode));
    PrintOut(lines);
}

int RunOnDevices(const DeviceRunOptions& options) {
    if (options.verbose) SetDebugTextsToStderr(true);
    const bool single = options.setup.source == flash::UnitSource::Selected;
    std::unique_ptr<flash::RunEvents> printer = MakePrinter(options.json, single);
    const auto end = [&](int exitCode, flash::RunEndReason reason, const std::string& detail) {
        printer->Ended(flash::RunEnd{exitCode, 0, 0, reason, detail, {}, {}});
        ReleaseStopHandlers(exitCode);
        return exitCode;
    };
    // Until the first report is written, a stop signal ends the run at once.
    InstallStopHandlers();
    ImmediateStop immediate{options.json, single};
    StopImmediately(ComposeImmediateStop, &immediate);

    HidBackendChoice choice;
    if (std::string error; !ChooseHidBackend(options.simulate, choice, error))
        return end(kExitUsage, flash::RunEndReason::DeviceList, error);
    // The image is read and checked once; every unit is sent the same bytes.
    auto image = std::make_unique<std::array<std::uint8_t, kImageSize>>();
    std::string error;
    flash::ImageInfo info;
    if (int rc = LoadRunImage(*image, options.source, info, error); rc != kExitOk)
        return end(rc, flash::RunEndReason::ImageUnreadable, error);
    // A wrong file on a production bench never reaches a unit.
    if (!options.expect.empty()) {
        std::string message;
        if (int rc = CheckExpected(options.expect, options.source.file, info.checksum, info.sha256, message);
            rc != kExitOk)
            return end(rc, flash::RunEndReason::ImageUnexpected, message);
    }

    flash::RunSetup setup = options.setup;
    if (setup.host.empty()) setup.host = HostName();
    // The record's error in the words of the JSON result: English whatever the language.
    setup.describe = [single](const flash::UnitView& unit, const flash::UnitResult& result) {
        return UnitFailure(Words::English, single, unit.device, result);
    };
    SignalStop stop;
    const int exitCode =
        flash::RunUnits(setup, flash::RunContext{choice, *image, info, stop, *printer, SystemSleeper()});
    ReleaseStopHandlers(exitCode);
    // Lost standard output was told on stderr; the exit code stays the run's.
    return exitCode;
}

}  // namespace kq308::cli
