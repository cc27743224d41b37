#pragma once
// A download run: one image sent to the units a source gives, each on its own
// thread, reported through RunEvents. kq308's download, download --all and
// station are its three configurations.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "device/DefaultHidBackend.h"
#include "device/SelectedHidBackend.h"
#include "device/Sleeper.h"
#include "flash/RunEvents.h"
#include "flash/StopRequest.h"
#include "image/Image.h"

namespace kq308::flash {

struct RunSetup {
    UnitSource source = UnitSource::Selected;
    double waitSeconds = 0;                  // Selected, Present: how long to wait for a first device
    int count = 0;                           // Arriving: units to take; 0 until stopped
    std::optional<DeviceSelector> selector;  // Selected
    std::string logPath;                     // one record per unit, when set
    std::string host;                        // the records' station: its name, or the machine's
    // The record's error for a unit that failed, as the front end words it;
    // the unit's own reason when unset.
    std::function<std::string(const UnitView&, const UnitResult&)> describe;
    std::string simulateOut;  // Selected: save what the virtual device received
    // How often the progress of running units is shown.
    std::chrono::milliseconds progressInterval{50};
};

struct RunContext {
    const HidBackendChoice& backend;
    ConstImageBytes image;
    const ImageInfo& imageInfo;
    StopRequest& stop;
    RunEvents& events;
    ISleeper& sleeper;  // the units' pauses
    TimeSource time = SteadyTime();
};

// Runs to the end and returns the exit code; events.Ended is its last event.
int RunUnits(const RunSetup& setup, const RunContext& context);

}  // namespace kq308::flash
