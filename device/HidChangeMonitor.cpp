// The change monitor of backends that cannot be told of arrivals: a steady pace.
#include <algorithm>

#include "device/HidBackend.h"
#include "device/InterruptibleWait.h"

namespace kq308 {
namespace {

class IntervalChangeMonitor final : public IHidChangeMonitor {
public:
    Wake WaitForChange(std::chrono::milliseconds timeout) override {
        timeout = CappedTimeout(timeout);
        const auto now = InterruptibleWait::Clock::now();
        if (m_Next <= now) m_Next = now + kInterval;
        const bool changed = m_Next <= now + timeout;
        if (!m_Wait.WaitUntil(std::min(m_Next, now + timeout))) return Wake::Stopped;
        return changed ? Wake::Changed : Wake::TimedOut;
    }
    void Stop() override { m_Wait.Stop(); }

private:
    static constexpr std::chrono::milliseconds kInterval{200};
    InterruptibleWait m_Wait;
    InterruptibleWait::Clock::time_point m_Next = InterruptibleWait::Clock::now() + kInterval;
};

}  // namespace

std::unique_ptr<IHidChangeMonitor> IHidBackend::WatchChanges() {
    return std::make_unique<IntervalChangeMonitor>();
}

}  // namespace kq308
