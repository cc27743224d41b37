// kq308 download, of one device or of every device present (--all).
#include "cli/Commands.h"
#include "cli/DeviceRun.h"
#include "cli/ImageSource.h"
#include "cli/Output.h"

namespace kq308::cli {
namespace {

// Turns the parsed options of a download into the settings of a run and hands them to
// RunOnDevices, whose exit code becomes the command's own. RunOptions copies what both entry
// points share. RunDownload then adds the selector, the simulated output and a shorter progress
// interval, after checking that the output can be written.
DeviceRunOptions RunOptions(const DownloadOptions& options, flash::UnitSource source) {
    DeviceRunOptions run;
    run.source = options.source;
    run.expect = options.expect;
    run.simulate = options.simulate;
    run.json = options.json;
    run.verbose = options.verbose;
    run.setup.source = source;
    run.setup.waitSeconds = options.waitSeconds;
    run.setup.logPath = options.log;
    run.setup.host = options.station;
    return run;
}

}  // namespace

int RunDownload(const DownloadOptions& options) {
    if (!options.simulateOut.empty()) {
        std::string message;
        // This CheckOutput prints nothing, so RefuseBeforeRun tells the reason; its true leaves
        // out the summary event.
        if (int rc = CheckOutput(options.source, options.simulateOut, message); rc != kExitOk) {
            RefuseBeforeRun(options.json, true, rc, message);
            return rc;
        }
    }
    DeviceRunOptions run = RunOptions(options, flash::UnitSource::Selected);
    run.setup.selector = options.selector;
    run.setup.simulateOut = options.simulateOut;
    // A single download shows its bar finely.
    run.setup.progressInterval = std::chrono::milliseconds(20);
    return RunOnDevices(run);
}

int RunDownloadAll(const DownloadOptions& options) {
    return RunOnDevices(RunOptions(options, flash::UnitSource::Present));
}

}  // namespace kq308::cli
