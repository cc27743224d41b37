#pragma once
// Pauses of the transfer go through this interface so tests can check every
// requested pause without waiting for it.

namespace kq308 {

class ISleeper {
public:
    virtual ~ISleeper() = default;
    // Called right after a write returns: waits at least the given time from now.
    virtual void Pause(unsigned milliseconds) = 0;
};

// Monotonic clock, absolute deadline, never shorter than asked, no busy-waiting.
ISleeper& SystemSleeper();

}  // namespace kq308
