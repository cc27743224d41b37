// kq308's report of an exception that no command handled.
#include "cli/InternalError.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "cli/Commands.h"
#include "cli/Output.h"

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
    // Building the line may itself fail for want of memory: fixed texts then.
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        std::fputs("kq308: out of memory\n", stderr);
    } catch (const std::exception& e) {
        try {
            PrintError(std::string("internal error: ") + e.what());
        } catch (...) {
            std::fputs("kq308: internal error\n", stderr);
        }
    } catch (...) {
        std::fputs("kq308: internal error: an unknown exception\n", stderr);
    }
}

void ReportUncaughtExceptions() noexcept {
    std::set_terminate(Terminate);
}

}  // namespace kq308::cli
