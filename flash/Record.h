#pragma once
// The log record of a unit: one JSON line per unit, appended and flushed to
// disk at once, so that a production line keeps what each unit got.

#include <string>

#include "flash/RunEvents.h"
#include "flash/UnitFlash.h"
#include "flash/UnitResult.h"

namespace kq308::flash {

// The line with its '\n'; `time` as ISO 8601 UTC ("2026-01-31T12:00:00Z").
std::string RecordLine(const std::string& time, const UnitFlash& unit, const UnitResult& result,
                       const ImageInfo& image);

}  // namespace kq308::flash
