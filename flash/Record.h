#pragma once
// The log record of a unit: one JSON line per unit, appended and flushed to
// disk at once, so that a production line keeps what each unit got.

#include <string>

#include "flash/RunEvents.h"
#include "flash/UnitFlash.h"
#include "flash/UnitResult.h"

namespace kq308::flash {

// What tells a record from every other, so that a collector reading the log
// at least once can drop repeats and join records: a random id, the station
// that wrote it, and its place in the run (1, 2, ...; a gap is a lost record).
struct RecordIdentity {
    std::string recordId;
    std::string host;
    long long sequence = 0;
};

// A random UUID (version 4) from the system's random source.
std::string NewRecordId();

// The line with its '\n'; `time` as ISO 8601 UTC ("2026-01-31T12:00:00Z").
std::string RecordLine(const std::string& time, const RecordIdentity& identity, const UnitFlash& unit,
                       const UnitResult& result, const ImageInfo& image);
std::string UtcNow();

}  // namespace kq308::flash
