// Pauses on Linux: clock_nanosleep to an absolute deadline on
// CLOCK_MONOTONIC, so an interrupted sleep resumes toward the same deadline
// and no pause is shorter than asked. The thread's timer slack (50 us by
// default) is lowered during the pause: 2049 pauses would otherwise add about
// a tenth of a second to a transfer.
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

#include "platform/Sleep.h"

namespace kq308 {
namespace {

constexpr long kNanosPerSecond = 1000000000L;
constexpr unsigned long kPauseTimerSlackNs = 1000;

}  // namespace

void SleepAtLeast(unsigned milliseconds) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack > 0 && static_cast<unsigned long>(slack) > kPauseTimerSlackNs)
        ::prctl(PR_SET_TIMERSLACK, kPauseTimerSlackNs, 0, 0, 0);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    if (slack > 0 && static_cast<unsigned long>(slack) > kPauseTimerSlackNs)
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
}

}  // namespace kq308
