// An exception that no command handles ends kq308 with one stderr line and
// exit code 70, also when it leaves a unit's thread.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

#include "cli/Commands.h"
#include "cli/InternalError.h"

namespace {

template <class Throw>
void ThrowOnAThread(Throw fault) {
    kq308::cli::ReportUncaughtExceptions();
    std::thread([fault] { fault(); }).join();
    std::exit(0);
}

TEST(InternalErrorDeathTest, AnExceptionLeavingAThreadIsOneLineAndExit70) {
    using ::testing::ExitedWithCode;
    static_assert(kq308::cli::kExitInternalError == 70);
    // The line ends the output: the regex's $ would also match before an inner newline.
    EXPECT_EXIT(ThrowOnAThread([] { throw std::runtime_error("table\nbroken"); }), ExitedWithCode(70),
                "^kq308: internal error: table\\\\nbroken\n$");
    EXPECT_EXIT(ThrowOnAThread([] { throw std::bad_alloc(); }), ExitedWithCode(70), "^kq308: out of memory\n$");
    EXPECT_EXIT(ThrowOnAThread([] { throw 7; }), ExitedWithCode(70), "^kq308: internal error: an unknown exception\n$");
}

}  // namespace
