#pragma once
// What a run tells as it goes, in the order it happens. The front end prints
// it (a bar or live lines on a terminal, plain lines, JSON lines); the run
// calls it from its own thread only.

#include <optional>
#include <string>
#include <vector>

#include "device/DeviceScan.h"
#include "device/SelectedHidBackend.h"
#include "flash/StopRequest.h"
#include "flash/UnitResult.h"

namespace kq308::flash {

enum class UnitSource {
    Selected,  // the one device a single download finds (the selector's, if any)
    Present,   // every supported device present
    Arriving,  // each device as it is plugged in, once per plug
};

// The image every unit of the run is sent.
struct ImageInfo {
    std::string file;
    int checksum = 0;
    std::string sha256;   // lower-case hex
    std::string version;  // the release's, when a manifest named the image
    // The ids ("0e8f:310d") the release is for; a unit of another is refused.
    // Empty for an image from a file.
    std::vector<std::string> devices;
};

// The units finished so far, by what they came to.
struct RunTotals {
    int flashed = 0;
    int failed = 0;
    int refused = 0;
    bool arriving = false;  // units are taken as they are plugged in
    bool waiting = false;   // still taking new units
};

// Why a run ended before any unit was taken; Units when units were taken
// (or none were to be: a station stopped while waiting).
enum class RunEndReason {
    Units,
    NoDevice,         // no supported device present (or none it could use)
    NoMatch,          // none matches the selector; `attached` lists those present
    LogUnwritable,    // the log cannot be appended to; `detail` is the system's reason
    DeviceList,       // the front end's: KQ308_VIRTUAL_DEVICE is invalid; `detail` says why
    ImageUnreadable,  // the front end's: the image cannot be read (already told where it was read)
    ImageUnexpected,  // the front end's: not the image --expect names; `detail` says so
};

struct RunEnd {
    int exitCode = 0;
    int ok = 0;
    int failed = 0;
    RunEndReason reason = RunEndReason::Units;
    std::string detail;
    std::optional<DeviceSelector> selector;  // NoMatch
    std::vector<ScannedDevice> attached;     // NoMatch
};

// A unit as the events show it: plain values, taken when the event is told.
struct UnitView {
    int number = 0;  // 1, 2, ... in the order the run took the units
    ScannedDevice device;
    bool opened = false;
    bool transferring = false;
    int progress = 0;  // 0 to 10000 in hundredths of a percent
};

class RunEvents {
public:
    virtual ~RunEvents() = default;
    virtual void Image(const ImageInfo& image) = 0;
    // seconds < 0: without end.
    virtual void Waiting(double seconds) = 0;
    // A unit taken (a single download's once its device is open).
    virtual void Started(const UnitView& unit) = 0;
    // The units running; only those transferring have progress to show.
    virtual void Progress(const std::vector<UnitView>& units, const RunTotals& totals) = 0;
    virtual void Finished(const UnitView& unit, const UnitResult& result) = 0;
    // A first stop signal while units run: they go on (a station takes no new unit).
    virtual void StopDeferred(const StopCause& cause, UnitSource source) = 0;
    // A unit's record could not be appended to the log.
    virtual void RecordLost(const ScannedDevice& device, const std::string& error) = 0;
    // Exactly once, last.
    virtual void Ended(const RunEnd& end) = 0;
};

}  // namespace kq308::flash
