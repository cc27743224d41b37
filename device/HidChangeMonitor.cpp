// The change monitor of backends that cannot be told of arrivals: a steady pace.
#include <algorithm>

#include "device/HidBackend.h"
#include "device/InterruptibleWait.h"

namespace kq308 {
namespace {

// Answers Changed whenever a due time 200 ms ahead is reached, whether or not anything changed.
// The due time outlasts calls that time out, so short timeouts still get there: with waits of 150
// ms, the first times out and the second says Changed after 50 ms.
class IntervalChangeMonitor final : public IHidChangeMonitor {
public:
    Wake WaitForChange(std::chrono::milliseconds timeout) override {
        timeout = CappedTimeout(timeout);
        const auto now = InterruptibleWait::Clock::now();
        // A due time that passed between calls is not made up for: due at 200 and called at 350,
        // the next is 550.
        if (m_next <= now) m_next = now + kInterval;
        const bool changed = m_next <= now + timeout;
        if (!m_wait.WaitUntil(std::min(m_next, now + timeout))) return Wake::Stopped;
        return changed ? Wake::Changed : Wake::TimedOut;
    }
    void Stop() override { m_wait.Stop(); }

private:
    static constexpr std::chrono::milliseconds kInterval{200};
    InterruptibleWait m_wait;
    InterruptibleWait::Clock::time_point m_next = InterruptibleWait::Clock::now() + kInterval;
};

}  // namespace

std::unique_ptr<IHidChangeMonitor> IHidBackend::WatchChanges() {
    return std::make_unique<IntervalChangeMonitor>();
}

}  // namespace kq308
