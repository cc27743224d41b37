#pragma once
// The clocks the virtual devices run on: the steady clock for real pacing,
// virtual time for fast tests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "device/Sleeper.h"

namespace kq308 {

class InterruptibleWait;

// The clock the virtual devices stamp arrivals with.
class IVirtualClock {
public:
    virtual ~IVirtualClock() = default;
    virtual std::chrono::nanoseconds Now() const = 0;
    // Lets the time run to `until` (or Wake): the steady clock waits, virtual
    // time advances at once. False when the wait was stopped.
    virtual bool RunUntil(std::chrono::nanoseconds until, InterruptibleWait& wait);
};

// The steady clock: for real pacing (kq308 --simulate, benchmarks).
IVirtualClock& SteadyVirtualClock();

// Virtual time for fast tests: a sleeper whose pauses advance the clock the
// virtual devices see, so the model checks the pauses the transfer asked for
// without waiting for them. Writes take no virtual time.
class VirtualTime final : public ISleeper, public IVirtualClock {
public:
    void Pause(unsigned milliseconds) override;
    std::chrono::nanoseconds Now() const override;
    bool RunUntil(std::chrono::nanoseconds until, InterruptibleWait& wait) override;
    void Advance(std::chrono::nanoseconds step);
    // Every pause asked for, in order.
    std::vector<unsigned> Pauses() const;

private:
    std::atomic<std::int64_t> m_now{0};
    mutable std::mutex m_mutex;
    std::vector<unsigned> m_pauses;
};

}  // namespace kq308
