#pragma once
// The log record of a unit: one JSON line per unit, appended and flushed to
// disk at once, so that a production line keeps what each unit got. Built
// from plain values, so that any front end (the web page's saved log too)
// writes the same record.

#include <string>

#include "device/HidBackend.h"

namespace kq308::flash {

// What tells a record from every other, so that a collector reading the log
// at least once can drop repeats and join records: a random id, the station
// that wrote it, and its place in the run (1, 2, ...; a gap is a lost record).
struct RecordIdentity {
    std::string recordId;
    std::string host;
    long long sequence = 0;
};

// One unit's record. `time` as ISO 8601 UTC ("2026-01-31T12:00:00Z");
// `error` only when not ok.
struct RecordFacts {
    std::string time;
    RecordIdentity identity;
    HidInterfaceInfo device;  // path, serial, location and ids
    std::string imageFile;
    int imageChecksum = 0;
    std::string imageSha256;   // lower-case hex
    std::string imageVersion;  // the release's, when a manifest named the image
    bool ok = false;
    std::string error;
    double seconds = 0;
};

// A random UUID (version 4) from the system's random source.
std::string NewRecordId();

// The line with its '\n'.
std::string RecordLine(const RecordFacts& facts);

}  // namespace kq308::flash
