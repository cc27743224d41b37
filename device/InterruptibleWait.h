#pragma once
// A timed wait that another thread can cut short, for the change monitors.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kq308 {

// Waits of the change monitors are capped at a year, so that a caller may pass
// milliseconds::max() for "until something happens" without an overflow.
inline std::chrono::milliseconds CappedTimeout(std::chrono::milliseconds timeout) {
    return std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(24 * 365));
}

class InterruptibleWait {
public:
    using Clock = std::chrono::steady_clock;

    // Waits until the deadline, Stop() or Wake(); false once stopped.
    bool WaitUntil(Clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const unsigned long wakes = m_wakes;
        m_condition.wait_until(lock, deadline, [&] { return m_stopped || m_wakes != wakes; });
        return !m_stopped;
    }
    bool IsStopped() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_condition.notify_all();
    }
    // Lets a waiter look again before its deadline.
    void Wake() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_wakes;
        }
        m_condition.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_stopped = false;
    unsigned long m_wakes = 0;
};

}  // namespace kq308
