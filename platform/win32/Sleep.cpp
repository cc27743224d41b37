// Pauses on Windows. Sleep() rounds to the timer resolution (15.6 ms by
// default), which would stretch every 10 ms pause of a transfer by half; a
// 1 ms period, asked for once and kept while the process lives, keeps the
// pauses near what is asked. The steady-clock deadline makes sure none is
// shorter.
#include <windows.h>
#include <mmsystem.h>

#include <chrono>

#include "platform/Sleep.h"

namespace kq308 {
namespace {

class TimerPeriod {
public:
    TimerPeriod() : m_periodSet(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~TimerPeriod() {
        if (m_periodSet) timeEndPeriod(1);
    }
    TimerPeriod(const TimerPeriod&) = delete;
    TimerPeriod& operator=(const TimerPeriod&) = delete;

private:
    bool m_periodSet;
};

}  // namespace

void SleepAtLeast(unsigned milliseconds) {
    static TimerPeriod period;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        Sleep(static_cast<DWORD>(left > 0 ? left : 1));
    }
}

}  // namespace kq308
