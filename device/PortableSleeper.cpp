// The system sleeper where the platform offers nothing better: sleep_until on
// the steady clock, resumed after early wake-ups, so no pause is shorter than
// asked. Linux has its own in device/linux (clock_nanosleep, no timer slack).
#include <chrono>
#include <thread>

#include "device/Sleeper.h"

namespace kq308 {
namespace {

class CPortableSleeper final : public ISleeper {
public:
    void Pause(unsigned milliseconds) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
    }
};

}  // namespace

ISleeper& SystemSleeper() {
    static CPortableSleeper sleeper;
    return sleeper;
}

}  // namespace kq308
