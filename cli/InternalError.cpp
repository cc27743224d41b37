// kq308's report of an exception that no command handled.
#include "cli/InternalError.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "flash/DescribeException.h"

namespace kq308::cli {
namespace {

[[noreturn]] void Terminate() noexcept {
    // Other threads may be writing devices; nothing is safe to unwind here, so
    // report, keep what was printed, and end.
    std::fflush(stdout);
    if (std::exception_ptr error = std::current_exception())
        PrintInternalError(error);
    else
        std::fputs("kq308: internal error: terminated\n", stderr);
    std::_Exit(kExitInternalError);
}

}  // namespace

void PrintInternalError(const std::exception_ptr& error) noexcept {
    try {
        PrintError(flash::DescribeException(error));
    } catch (...) {
        // Only memory can fail the line: a fixed text then.
        std::fputs("kq308: out of memory\n", stderr);
    }
}

void ReportUncaughtExceptions() noexcept {
    std::set_terminate(Terminate);
}

}  // namespace kq308::cli
