// The Windows sleeper must never pause for less than asked: the device counts
// on the gaps between reports.
#include <gtest/gtest.h>

#include <chrono>

#include "device/Sleeper.h"

TEST(Win32SystemSleeper, NoPauseIsShorterThanAsked) {
    for (unsigned ms : {1u, 2u, 10u, 10u, 10u, 200u}) {
        auto start = std::chrono::steady_clock::now();
        kq308::SystemSleeper().Pause(ms);
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(ms)) << ms << " ms";
    }
}
