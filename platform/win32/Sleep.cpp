// The system sleeper on Windows. Sleep() rounds to the timer resolution
// (15.6 ms by default), which would stretch every 10 ms pause of the transfer
// by half; a 1 ms period, asked for while the process lives, keeps the pauses
// near what is asked. The steady-clock deadline makes sure none is shorter.
#include <windows.h>
#include <mmsystem.h>

#include <chrono>

#include "device/Sleeper.h"

namespace kq308 {
namespace {

class CWin32Sleeper final : public ISleeper {
public:
    CWin32Sleeper() : m_bPeriodSet(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~CWin32Sleeper() override {
        if (m_bPeriodSet) timeEndPeriod(1);
    }
    CWin32Sleeper(const CWin32Sleeper&) = delete;
    CWin32Sleeper& operator=(const CWin32Sleeper&) = delete;

    void Pause(unsigned milliseconds) override {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            Sleep(static_cast<DWORD>(left > 0 ? left : 1));
        }
    }

private:
    bool m_bPeriodSet;
};

}  // namespace

ISleeper& SystemSleeper() {
    static CWin32Sleeper sleeper;
    return sleeper;
}

}  // namespace kq308
