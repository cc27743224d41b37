#pragma once
// A pause that is never shorter than asked and not much longer: a monotonic
// clock, an absolute deadline, no busy-waiting.

namespace kq308 {
// Waits at least the given time from now.
void SleepAtLeast(unsigned milliseconds);
}  // namespace kq308
