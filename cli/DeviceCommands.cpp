// kq308 list and kq308 download: the device commands.
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/DeviceCommon.h"
#include "cli/StopSignals.h"
#include "device/DebugText.h"
#include "device/DeviceScan.h"
#include "device/HidBackend.h"
#include "device/SelectedHidBackend.h"
#include "device/Sleeper.h"
#include "device/SupportedDevices.h"
#include "device/virtual/VirtualHidBackend.h"
#include "image/Downloader.h"
#include "platform/FileIo.h"
#include "platform/Terminal.h"

namespace kq308::cli {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Finds supported devices and either lists them or writes one firmware image to one of them. Both
// commands first let ChooseBackend pick virtual or real hardware, and both end in an exit code
// that tells a missing device from lost output. A download loads its image before it looks for a
// device, then runs the transfer on a second thread while the calling thread polls progress and
// stop signals. What the user sees of a download goes through one CReporter, which remembers the
// device path, the last progress shown and whether standard output has failed.
int RunList(bool json, bool verbose) {
    if (verbose) SetDebugTextsToStderr(true);
    BackendChoice choice;
    std::string error;
    if (!ChooseBackend(false, choice, error)) {
        PrintError(error);
        return kExitUsage;
    }

    // The scan that download's detection makes: a device it would pass over
    // is listed with the reason.
    const std::vector<ScannedDevice> devices = ScanSupportedDevices(*choice.backend);
    if (json) {
        Json list = Json::array();
        for (const ScannedDevice& d : devices) {
            // Paths and serials go in raw here because the JSON dump escapes control characters
            // itself; the text branch has to call EscapeControls. An empty skipReason is what
            // marks a device as openable, so "openable" and "error" cannot contradict each other.
            list.push_back({{"path", d.info.path},
                            {"vendor_id", Hex4(d.info.attributes.vendorId)},
                            {"product_id", Hex4(d.info.attributes.productId)},
                            {"kind", d.primary ? "primary" : "legacy"},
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
            std::snprintf(length, sizeof length, "output report length %u",
                          static_cast<unsigned>(d.info.caps.outputReportLength));
            // "legacy " carries a trailing space to match the width of "primary", which keeps the
            // columns after it aligned.
            PrintOut(EscapeControls(d.info.path) + "  " + Hex4(d.info.attributes.vendorId) + ":" +
                     Hex4(d.info.attributes.productId) + "  " + (d.primary ? "primary" : "legacy ") + "  " + length +
                     "  serial " + (d.info.serial.empty() ? "-" : EscapeControls(d.info.serial)) + "  location " +
                     (d.info.location.empty() ? "-" : EscapeControls(d.info.location)) +
                     (d.skipReason.empty() ? "" : "  cannot be opened: " + EscapeControls(d.skipReason)) + "\n");
        }
    }
    // Output is checked before the device count, so a list that never reached its reader gives
    // kExitOutputFailed even when no device was found.
    if (std::string reason; !StdoutIntact(reason)) {
        PrintError(reason);
        return kExitOutputFailed;
    }
    // The exit code tells whether a download would find a device now.
    if (devices.empty()) {
        PrintError(NoDeviceMessage());
        return kExitNoDevice;
    }
    // The list is not empty at this point, so front() is valid. With several unusable devices the
    // message gives the first one's reason; the others' reasons are in the list already printed.
    if (!AnyUsable(devices)) {
        PrintError("no supported device can be used now: " + devices.front().skipReason);
        return kExitNoDevice;
    }
    return kExitOk;
}

namespace {

// How the download tells what happens: a bar on a terminal, plain lines
// otherwise, JSON lines with --json. Once standard output is lost (a closed
// pipe, a full disk) it says so on stderr, and the result goes there too.
class CReporter {
public:
    // The bar needs a terminal and is ruled out by --json, so m_bJson and m_bTerminal are never
    // both true.
    explicit CReporter(bool json) : m_bJson(json), m_bTerminal(!json && StdoutIsTerminal()) {}

    bool Json() const { return m_bJson; }

    // Call this once a device is open and before Result: the path kept here is what the JSON
    // result reports. A run that ends earlier has an empty path and reports null.
    void Device(const CDownloader& downloader) {
        const CHidDevice& device = downloader.GetHidDevice();
        m_strPath = device.GetDevicePath();
        const auto& a = device.GetAttributes();
        const char* kind = downloader.IsPrimaryDevice() ? "primary" : "legacy";
        if (m_bJson) {
            Line(JsonLine(cli::Json{{"event", "device"},
                                    {"path", m_strPath},
                                    {"vendor_id", Hex4(a.vendorId)},
                                    {"product_id", Hex4(a.productId)},
                                    {"kind", kind},
                                    {"output_report_length", device.GetOutputReportLength()}}));
        } else {
            Line("Device: " + EscapeControls(m_strPath) + " (" + Hex4(a.vendorId) + ":" + Hex4(a.productId) + ", " +
                 kind + ", output report length " + std::to_string(device.GetOutputReportLength()) + ")\n");
        }
    }

    void Image(const std::string& file, int checksum) {
        if (m_bJson)
            Line(JsonLine(cli::Json{{"event", "image"}, {"file", file}, {"checksum", Checksum4(checksum)}}));
        else
            Line("Image: " + EscapeControls(file) + ", checksum " + Checksum4(checksum) + "\n");
    }

    void Waiting(double seconds) {
        if (m_bJson) {
            Line(JsonLine(cli::Json{{"event", "waiting"}, {"seconds", seconds}}));
        } else {
            char text[96];
            std::snprintf(text, sizeof text, "Waiting up to %.1f s for a device...\n", seconds);
            Line(text);
        }
    }

    // The value is in hundredths of a percent, 0 to 10000, and each output form thins the calls in
    // its own way: the bar redraws on a change, JSON writes once per whole percent, plain text
    // once per ten percent. The caller can therefore poll as often as it likes.
    void Progress(int value) {
        if (m_bJson) {
            // 1234 and 1299 both divide to 12, so the second is dropped. The test for m_nLastShown
            // >= 0 is needed because -1 / 100 truncates to 0 in C++, which would otherwise swallow
            // the first report of 0.
            if (m_nLastShown >= 0 && value / 100 == m_nLastShown / 100) return;
            Line(JsonLine(cli::Json{{"event", "progress"}, {"progress", value}, {"percent", value / 100.0}}));
        } else if (m_bTerminal) {
            if (value == m_nLastShown) return;
            constexpr int kWidth = 40;
            // At 2500 this gives 2500 * 40 / 10000 = 10 filled cells and 30 dots. A value above
            // 10000 would make the count of dots negative, so the range has to hold.
            const int filled = value * kWidth / 10000;
            char percent[16];
            std::snprintf(percent, sizeof percent, "%6.2f %%", value / 100.0);
            // The carriage return redraws the same line, so this calls Write and not Line, which
            // would end the bar first. m_bBarOpen then records that a newline is still owed.
            Write("\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " + percent);
            m_bBarOpen = true;
        } else {
            if (m_nLastShown >= 0 && value / 1000 == m_nLastShown / 1000) return;
            Line("Progress: " + std::to_string(value / 100) + "%\n");
        }
        m_nLastShown = value;
    }

    // A warning for the user: stderr only, after the bar's line.
    void Warn(const std::string& message) {
        EndBar();
        PrintError(message);
    }

    // The one result of the run. `extra` goes into the JSON result; `plain` is
    // the success line (empty for a failure, whose message goes to stderr).
    void Result(int exitCode, const std::string& message, const cli::Json& extra, const std::string& plain,
                bool messageOnStderr = true) {
        // The bar is closed first, or the error message would land on the end of the bar's line.
        EndBar();
        if (exitCode != kExitOk && messageOnStderr) PrintError(message);
        if (m_bJson) {
            cli::Json result{{"event", "result"},
                             {"ok", exitCode == kExitOk},
                             {"exit_code", exitCode},
                             {"path", NullIfEmpty(m_strPath)}};
            if (exitCode != kExitOk) result["error"] = message;
            // The extra members are merged last, so they follow the fixed ones in the output, and
            // one with the same name would replace the fixed value. Passing {} gives a null value,
            // whose items() is empty, so nothing is added.
            for (const auto& [key, value] : extra.items()) result[key] = value;
            Line(JsonLine(result));
        } else if (!plain.empty()) {
            Line(plain + "\n");
        }
        // Lost output: the result must still reach the user.
        if (exitCode == kExitOk && m_bStdoutLost && !plain.empty()) PrintError(plain);
    }

private:
    void Line(const std::string& text) {
        EndBar();
        Write(text);
    }
    void Write(const std::string& text) {
        // The loss is announced once, on the first failed write. Later calls still try to print
        // but stay silent, and nothing here stops the transfer.
        if (PrintOut(text) || m_bStdoutLost) return;
        m_bStdoutLost = true;
        std::string reason;
        StdoutIntact(reason);
        PrintError(reason + "; the download goes on and its result follows here");
    }
    // The flag is cleared before the newline is written, and calling this with no open bar does
    // nothing, so Line, Warn and Result can call it freely.
    void EndBar() {
        if (!m_bBarOpen) return;
        m_bBarOpen = false;
        Write("\n");
    }

    bool m_bJson;
    bool m_bTerminal;
    bool m_bBarOpen = false;
    bool m_bStdoutLost = false;
    int m_nLastShown = -1;
    std::string m_strPath;
};

}  // namespace

// Runs in a fixed order: check the output path, arm the stop signals, choose the backend, load the
// image, wait for a device, transfer, then judge the outcome. Failures in the steps before the
// transfer return at once with their own Result; from the transfer on, exitCode, message and extra
// are built up and reported together at the end.
int RunDownload(const DownloadOptions& options) {
    if (options.verbose) SetDebugTextsToStderr(true);
    CReporter reporter(options.json);
    if (!options.simulateOut.empty()) {
        std::string message;
        if (int rc = CheckOutput(options.source, options.simulateOut, message); rc != kExitOk) {
            reporter.Result(rc, message, {}, {});
            return rc;
        }
    }
    // Until the first report is written, a stop signal ends the run at once.
    InstallStopHandlers();
    // StopImmediately is handed the address of this object, so it must stay alive while that mode
    // is in force; as a local of the whole function it does.
    ImmediateStop immediate{options.json};
    StopImmediately(ComposeImmediateStop, &immediate);

    BackendChoice choice;
    if (std::string error; !ChooseBackend(options.simulate, choice, error)) {
        reporter.Result(kExitUsage, error, {}, {});
        return kExitUsage;
    }

    // With a selector only the device it names is seen; detection's order and
    // its refusals stay as for any download.
    std::optional<SelectedHidBackend> selected;
    // The wrapper refers to the backend owned by choice, and the downloader refers to whichever
    // backend is picked. They are declared in that order so that they are destroyed in reverse,
    // users before what they use.
    if (options.selector) selected.emplace(*choice.backend, *options.selector);
    IHidBackend& backend = selected ? static_cast<IHidBackend&>(*selected) : *choice.backend;

    CDownloader downloader(backend, DefaultSleeper());
    // Loading comes before detection, so an unreadable image fails without waiting for a device or
    // opening one.
    if (int rc = LoadImage(downloader, options.source); rc != kExitOk) {
        // LoadImage has told stderr; --json still ends with its result.
        reporter.Result(rc, downloader.GetLastError(), {}, {}, false);
        return rc;
    }
    reporter.Image(options.source.file, downloader.GetChecksum());

    // The wait is a fraction of a second at its finest, hence the cast from double to clock ticks.
    // A wait of 0 puts the deadline at now, and the loop below still makes one detection before it
    // checks the time.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.waitSeconds));
    bool announced = false;
    for (;;) {
        downloader.DetectDevice();
        // The deadline is tested after detection, so the last attempt can fall slightly past it:
        // with 0.25 s and quick detections, attempts come at about 0, 0.1, 0.2 and 0.3 s.
        if (downloader.IsDeviceOpen() || Clock::now() >= deadline) break;
        if (!announced) {
            reporter.Waiting(options.waitSeconds);
            announced = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!downloader.IsDeviceOpen()) {
        // A matching device that could not be opened says why (permissions, in use).
        std::string message = downloader.GetLastError().empty() ? NoDeviceMessage() : downloader.GetLastError();
        // Scanning through the selector separates two cases: the named device is absent, which
        // gets the list of what is attached, or it is present but did not open, which keeps the
        // downloader's reason. NoMatchMessage gets the unfiltered backend, or that list would be
        // empty too.
        if (selected && ScanSupportedDevices(*selected).empty())
            message = NoMatchMessage(*options.selector, *choice.backend);
        reporter.Result(kExitNoDevice, message, {}, {});
        return kExitNoDevice;
    }
    reporter.Device(downloader);

    // From here on a signal is only counted: the first one warns, the second
    // stops the transfer after its current report.
    CountStopSignals();
    const auto start = Clock::now();
    // std::launch::async is required: a deferred task would never become ready in the loop below,
    // which would then spin forever. The lambda holds downloader by reference, so the downloader
    // must outlive the transfer; get() below waits for its end.
    std::future<int> transfer = std::async(std::launch::async, [&downloader] { return downloader.Download(); });
    int signalsSeen = 0;
    while (transfer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const int signals = StopSignalCount();
        // The count may jump by more than one between two polls. If it goes from 0 to 2, this pass
        // both prints the warning and requests the stop.
        if (signals > signalsSeen) {
            if (signalsSeen == 0)
                reporter.Warn(std::string(LastStopSignal().name) +
                              ": the download goes on, since stopping now would leave the device without valid "
                              "firmware; a second Ctrl-C (or signal) stops it anyway");
            if (signals >= 2) downloader.RequestStop();
            signalsSeen = signals;
        }
        if (downloader.IsPrimaryDevice()) reporter.Progress(downloader.GetProgress());
    }
    const int result = transfer.get();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The loop may end before it has seen the last value, so a successful transfer reports its
    // progress once more. After a failure the bar is left where it was.
    if (result) reporter.Progress(downloader.GetProgress());

    const CHidDevice& device = downloader.GetHidDevice();
    // This is a copy, so the path can still be used in the success line after CloseDevice.
    const std::string path = device.GetDevicePath();
    int exitCode = kExitOk;
    std::string message;
    Json extra = Json::object();
    // The stop is considered only when the transfer failed. A second signal that comes too late to
    // prevent completion leaves a success, with exit code kExitOk.
    if (!result && downloader.WasStopped()) {
        const StopSignal signal = LastStopSignal();
        exitCode = signal.exitCode;
        char percent[16];
        std::snprintf(percent, sizeof percent, "%.2f", downloader.GetProgress() / 100.0);
        message = "download to " + path + " stopped by " + signal.name + " at " + percent +
                  " %: the device holds a partial image and no valid firmware; download again before using it (" +
                  downloader.GetLastError() + ")";
        extra["signal"] = signal.name;
        extra["partial_image"] = true;
        extra["stopped_at_percent"] = downloader.GetProgress() / 100.0;
    } else if (!result) {
        exitCode = kExitTransferFailed;
        const std::string ids = Hex4(device.GetAttributes().vendorId) + ":" + Hex4(device.GetAttributes().productId);
        if (!downloader.IsPrimaryDevice()) {
            message = path + " (" + ids + ") is a legacy device, which does not take this image; nothing was written";
            if (!downloader.GetPassedOverReason().empty())
                message += "; a device probed before it was passed over: " + downloader.GetPassedOverReason();
        } else {
            message = "download to " + path +
                      " failed: " + (downloader.GetLastError().empty() ? "unknown error" : downloader.GetLastError());
        }
    }

    std::string verdictText;
    if (const VirtualVerdict verdict = FindVirtualVerdict(choice, path); verdict.found) {
        verdictText = verdict.model.Summary();
        extra["virtual_device"] = {{"complete", verdict.model.IsComplete()},
                                   {"checksum", Checksum4(verdict.model.Checksum())},
                                   {"violations", verdict.model.ViolationCount()}};
        // A violation turns a successful transfer into a failure, but a transfer that had already
        // failed keeps its own code and message. The verdict is in extra in both cases.
        if (exitCode == kExitOk && !verdict.model.Passed()) {
            exitCode = kExitTransferFailed;
            message = "the virtual device saw a protocol violation: " + verdictText;
        }
        if (!options.simulateOut.empty()) {
            // Told beside the transfer's own result, never instead of it.
            std::string error;
            // What the virtual device received is saved after a failed or stopped transfer too. A
            // failed save becomes the run's result only if all else went well; otherwise its error
            // goes to stderr, since message already holds the first cause.
            if (!WriteFileAtomically(options.simulateOut.c_str(), verdict.model.Image().data(),
                                     verdict.model.Image().size(), error)) {
                extra["simulate_out_error"] = error;
                if (exitCode == kExitOk) {
                    exitCode = kExitOutputFailed;
                    message = "the download succeeded, but what the virtual device received was not saved: " + error;
                } else {
                    PrintError(error);
                }
            }
        }
    }

    std::string plain;
    if (exitCode == kExitOk) {
        downloader.CloseDevice();
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", seconds);
        // The time is rounded through its text so that JSON and the plain line agree: 1.23456
        // becomes "1.235" and then 1.235. Json keeps insertion order, so starting from a new
        // object and merging extra into it puts seconds first.
        Json timed{{"seconds", std::stod(text)}};
        timed.update(extra);
        extra = std::move(timed);
        plain = "Download successful: 16384 bytes to " + EscapeControls(path) + " in " + text + " s" +
                (verdictText.empty() ? "" : " (virtual device: " + verdictText + ")");
    }
    // The result is written before the stop handlers are released, and both get the final
    // exitCode, after the verdict and the save have had their say.
    reporter.Result(exitCode, message, extra, plain);
    ReleaseStopHandlers(exitCode);
    // Lost standard output was told on stderr; the exit code stays the transfer's.
    return exitCode;
}

}  // namespace kq308::cli
