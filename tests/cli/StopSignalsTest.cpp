// The signal watch's last resort: after a second stop signal no state of the
// program may keep it alive, also one where nothing looks at the count.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "cli/StopSignals.h"

namespace {

// The exit code is the last signal's, as when the program ends by itself.
TEST(StopSignalsDeathTest, ASecondSignalEndsAProgramThatIsStuck) {
    EXPECT_EXIT(
        {
            kq308::cli::InstallStopHandlers();
            kq308::cli::CountStopSignals();
            ::raise(SIGINT);
            ::raise(SIGTERM);
            for (;;) ::pause();  // stuck, as in a write to a pipe no one reads
        },
        ::testing::ExitedWithCode(143), "still running 10 s after the second stop signal");
}

}  // namespace
