#pragma once
// The lines a stop signal writes in the immediate phase, prepared before that
// phase starts, so that a handler only writes bytes. Portable; used by the
// StopSignals of cli/posix and cli/win32.

#include <cstddef>
#include <span>

#include "cli/StopSignals.h"

namespace kq308::cli {

struct PreparedStopLines {
    char err[1024];
    std::size_t errLength;
    char out[2048];
    std::size_t outLength;
};

// lines[i] gets what compose gives for signals[i]; a line longer than its
// buffer is cut and still ends in '\n'.
void PrepareStopLines(std::span<const flash::StopCause> signals, std::span<PreparedStopLines> lines,
                      ComposeStopLines compose, void* context);

}  // namespace kq308::cli
