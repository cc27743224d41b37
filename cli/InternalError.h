#pragma once
// The last resort for a fault of ours: an exception that no command handles
// ends kq308 with one line on stderr and kExitInternalError, whichever thread
// it leaves, instead of std::terminate's abort.

#include <exception>

namespace kq308::cli {

// "kq308: internal error: WHAT" (or "kq308: out of memory") on stderr, one line.
void PrintInternalError(const std::exception_ptr& error) noexcept;

// From now on an exception that leaves a thread (or a noexcept function) is
// reported so and ends the process at once with kExitInternalError.
void ReportUncaughtExceptions() noexcept;

}  // namespace kq308::cli
