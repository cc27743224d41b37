#pragma once
// What a run tells as it goes, in the order it happens. The front end prints
// it (a bar or live lines on a terminal, plain lines, JSON lines); the run
// calls it from its own thread only.

#include <string>
#include <vector>

#include "flash/UnitFlash.h"
#include "flash/UnitResult.h"

namespace kq308::flash {

// The image every unit of the run is sent.
struct ImageInfo {
    std::string file;
    int checksum = 0;
    std::string sha256;   // lower-case hex
    std::string version;  // the release's, when a manifest named the image
};

// The units finished so far, by what they came to.
struct RunTotals {
    int flashed = 0;
    int failed = 0;
    int refused = 0;
    bool arriving = false;  // units are taken as they are plugged in
    bool waiting = false;   // still taking new units
};

// How the run ended. `message` is set when it ended before any unit was taken
// (no device, a bad device list, a wrong image).
struct RunEnd {
    int exitCode = 0;
    int ok = 0;
    int failed = 0;
    std::string message;
    bool messageTold = false;  // already on stderr
};

class RunEvents {
public:
    virtual ~RunEvents() = default;
    virtual void Image(const ImageInfo& image) = 0;
    // seconds < 0: without end.
    virtual void Waiting(double seconds) = 0;
    // A unit taken (a single download's once its device is open).
    virtual void Started(const UnitFlash& unit) = 0;
    // The units running; only those Transferring() have progress to show.
    virtual void Progress(const std::vector<const UnitFlash*>& units, const RunTotals& totals) = 0;
    virtual void Finished(const UnitFlash& unit, const UnitResult& result) = 0;
    // For the user, beside the events (stderr).
    virtual void Warn(const std::string& message) = 0;
    // Exactly once, last.
    virtual void Ended(const RunEnd& end) = 0;
};

}  // namespace kq308::flash
