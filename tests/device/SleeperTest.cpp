// The system sleeper never pauses shorter than asked.
#include <gtest/gtest.h>

#include <chrono>

#include "device/Sleeper.h"

// Times real pauses of the system sleeper on the steady clock, including one of 0 ms; a longer
// pause passes, a shorter one fails.
TEST(SystemSleeper, NeverShort) {
    kq308::ISleeper& sleeper = kq308::SystemSleeper();
    for (unsigned ms : {0u, 1u, 2u, 10u, 10u, 10u, 10u, 10u, 1u, 2u}) {
        const auto start = std::chrono::steady_clock::now();
        sleeper.Pause(ms);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(ms)) << ms << " ms";
    }
}
