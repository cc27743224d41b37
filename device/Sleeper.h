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

// The sleeper a default-constructed CDownloader takes: the system's, unless a
// test put another in place (null restores the system's).
ISleeper& DefaultSleeper();
void SetDefaultSleeper(ISleeper* sleeper);

}  // namespace kq308
