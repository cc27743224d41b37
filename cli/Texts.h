#pragma once
// Every sentence kq308 tells of units and runs, in one place: the run reports
// facts (flash/), these word them. Each is a whole sentence, so that a
// translation can take it as one.

#include <string>

#include "device/DeviceScan.h"
#include "flash/RunEvents.h"
#include "flash/UnitResult.h"

namespace kq308::cli {

// Whose words: the user's language for people (stderr, plain lines), English
// for what programs read (the JSON result's error, the log record's).
enum class Words { User, English };

// "PATH (serial S)": how the texts of several units name one.
std::string UnitName(const ScannedDevice& device);

// A unit written: "Download successful: 16384 bytes to NAME in S s", a
// single download's with the virtual device's verdict.
std::string DownloadSuccessful(bool single, const ScannedDevice& device, const flash::UnitResult& result);

// Why a unit did not get the image (in English also the JSON result's and the
// record's error); empty for success. `single`: a single download's sentences.
std::string UnitFailure(Words words, bool single, const ScannedDevice& device, const flash::UnitResult& result);

// --simulate-out could not be saved, and the unit failed for a reason of its
// own: the save's error is a line of its own before the failure's.
bool SimulateOutToldApart(const flash::UnitResult& result);

// "ok", "failed", "refused" or "stopped", as the summary's table shows it
// (in the user's language).
const char* ResultWord(const flash::UnitResult& result);

// The supported ids looked for, when none is present.
std::string NoDevice(Words words);

// Why a run ended before its units; empty when units were taken.
std::string RunEndSentence(Words words, const flash::RunEnd& end);

// A first stop while units run: why they go on.
std::string StopDeferred(const flash::StopCause& cause, flash::UnitSource source);

// A stop before anything was written.
std::string StoppedBeforeWriting(Words words, const flash::StopCause& cause);

// A record the log could not take.
std::string RecordLost(const ScannedDevice& device, const std::string& error);

// Said once standard output is lost: what still follows on stderr, "%s"
// where the system's reason goes.
const char* ResultsFollowOnStderr(bool single);

}  // namespace kq308::cli
