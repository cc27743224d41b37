// The steady clock and virtual time.
#include "device/virtual/VirtualClock.h"

#include "device/InterruptibleWait.h"

namespace kq308 {

namespace {
// Gives the virtual devices a clock that really passes and one that moves only when told to.
// RunUntil is where they differ: the base version blocks on the InterruptibleWait, while
// VirtualTime moves its own time forward and returns. VirtualTime keeps the time in an atomic and
// the list of pauses under a mutex.
class SteadyClock final : public IVirtualClock {
public:
    std::chrono::nanoseconds Now() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};
}  // namespace

bool IVirtualClock::RunUntil(std::chrono::nanoseconds until, InterruptibleWait& wait) {
    // Now() counts the steady clock's time since its epoch.
    return wait.WaitUntil(
        std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(until)));
}

IVirtualClock& SteadyVirtualClock() {
    static SteadyClock clock;
    return clock;
}

void VirtualTime::Pause(unsigned milliseconds) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pauses.push_back(milliseconds);
    }
    Advance(std::chrono::milliseconds(milliseconds));
}

std::chrono::nanoseconds VirtualTime::Now() const {
    return std::chrono::nanoseconds(m_now.load());
}

void VirtualTime::Advance(std::chrono::nanoseconds step) {
    m_now.fetch_add(step.count());
}

bool VirtualTime::RunUntil(std::chrono::nanoseconds until, InterruptibleWait& wait) {
    if (wait.IsStopped()) return false;
    std::int64_t now = m_now.load();
    // A failed exchange reloads now, so when another thread has already passed the target the loop
    // ends without setting the clock back.
    while (now < until.count() && !m_now.compare_exchange_weak(now, until.count())) {
    }
    return true;
}

std::vector<unsigned> VirtualTime::Pauses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pauses;
}

}  // namespace kq308
