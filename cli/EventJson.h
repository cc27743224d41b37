#pragma once
// The JSON of kq308's events: one builder per event, whichever command
// prints it. Members in the order they are written, as README shows them.

#include <string>

#include <nlohmann/json.hpp>

#include "device/DeviceScan.h"
#include "flash/RunEvents.h"
#include "flash/UnitResult.h"

namespace kq308::cli {

using Json = nlohmann::ordered_json;

// One line of JSON. File names are bytes, not always UTF-8: bytes that are not
// valid UTF-8 become U+FFFD, so the line stays valid JSON.
std::string JsonLine(const Json& value);
// null for an unknown (empty) text, as the JSON formats write it.
Json NullIfEmpty(const std::string& text);

Json ImageEvent(const flash::ImageInfo& image);
Json WaitingEvent(double seconds);  // seconds < 0: without end (null)
Json DeviceEvent(const ScannedDevice& device);
// `device` null: a single download's progress, which names no unit.
Json ProgressEvent(const ScannedDevice* device, int progress);
// A single download's result names no serial and tells its seconds on success
// only; one of several units always names both. `result` null: the run ended
// before any unit.
Json ResultEvent(bool single, int exitCode, const std::string& message, const ScannedDevice* device,
                 const flash::UnitResult* result);
Json SummaryEvent(int ok, int failed, int exitCode);

}  // namespace kq308::cli
