#pragma once
// The stop signals' state, kept once for the handlers of cli/posix and
// cli/win32: the phase, the count, the last signal and the prepared lines.
// Handlers touch it through lock-free atomics and prepared bytes only.

#include <span>

#include "cli/StopLines.h"
#include "flash/StopRequest.h"

namespace kq308::cli {

// Per platform: its stop signals, in the slots its handler passes below.
std::span<const flash::StopCause> PlatformStopSignals();
// Per platform: writes the lines (standard output first) and ends the process
// at once, without the library's cleanup.
[[noreturn]] void WriteStopLinesAndEnd(const PreparedStopLines& lines, int exitCode);

// A handler's whole job for the signal in `slot`: in the immediate phase its
// lines are written and the process ends; else it is counted. Returns the
// count so far.
int TakeStopSignal(int slot);

}  // namespace kq308::cli
