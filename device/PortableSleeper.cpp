#include <atomic>
#include <chrono>
#include <thread>

#include "device/Sleeper.h"

namespace kq308 {
namespace {

// sleep_until on the steady clock: an absolute deadline on a monotonic clock,
// resumed after early wake-ups, so no pause is ever shorter than asked.
class CSystemSleeper final : public ISleeper {
public:
    void Pause(unsigned milliseconds) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
    }
};

}  // namespace

ISleeper& SystemSleeper() {
    static CSystemSleeper sleeper;
    return sleeper;
}

namespace {
std::atomic<ISleeper*> g_defaultSleeper{nullptr};
}

ISleeper& DefaultSleeper() {
    ISleeper* sleeper = g_defaultSleeper.load();
    return sleeper ? *sleeper : SystemSleeper();
}

void SetDefaultSleeper(ISleeper* sleeper) {
    g_defaultSleeper.store(sleeper);
}

}  // namespace kq308
