// kq308 station: a production line's station. Each supported unit plugged in
// is written at once, beside those in progress, and once per plug.
#include "cli/Commands.h"
#include "cli/DeviceRun.h"

namespace kq308::cli {

int RunStation(const StationOptions& options) {
    DeviceRunOptions run;
    run.source = options.source;
    run.expect = options.expect;
    run.json = options.json;
    run.verbose = options.verbose;
    run.setup.source = flash::UnitSource::Arriving;
    run.setup.count = options.count;
    run.setup.logPath = options.log;
    run.setup.host = options.station;
    return RunOnDevices(run);
}

}  // namespace kq308::cli
