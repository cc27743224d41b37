#pragma once
// What download, download --all and station share: the signal handlers, the
// backend, the image and its --expect check, the printer, then the run.

#include <string>

#include "cli/Commands.h"
#include "flash/Run.h"

namespace kq308::cli {

struct DeviceRunOptions {
    ImageSource source;
    std::string expect;
    bool simulate = false;
    bool json = false;
    bool verbose = false;
    flash::RunSetup setup;
};

int RunOnDevices(const DeviceRunOptions& options);

// A run refused before it starts: the reason on stderr and, with --json, the
// ending the run would have had (a result; and a summary unless single).
void RefuseBeforeRun(bool json, bool single, int exitCode, const std::string& message);

}  // namespace kq308::cli
