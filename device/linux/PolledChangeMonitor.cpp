// The poll() loop of the Linux change monitors.
#include "device/linux/PolledChangeMonitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "device/InterruptibleWait.h"

namespace kq308 {

// Sleeps in poll() on the subclass's event socket and on an eventfd until one of them is ready or
// the deadline passes. Stop() makes the eventfd readable and nothing here reads it back, so a stop
// lasts: later waits return Stopped too. It is tested before the events and wins when both are
// ready.
IHidChangeMonitor::Wake CPolledChangeMonitor::WaitForChange(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + CappedTimeout(timeout);
    pollfd fds[2] = {{EventFd(), POLLIN, 0}, {m_Stop.Get(), POLLIN, 0}};
    for (;;) {
        // Rounded up: 0.4 ms left polls for 1 ms, where 0 would spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int n = ::poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (n < 0 && errno != EINTR) return Wake::TimedOut;  // cannot happen with valid fds
        if (fds[1].revents & POLLIN) return Wake::Stopped;
        if (n > 0 && fds[0].revents && TakeEvents(fds[0].revents)) return Wake::Changed;
        if (Clock::now() >= deadline) return Wake::TimedOut;
    }
}

void CPolledChangeMonitor::Stop() {
    const std::uint64_t one = 1;
    (void)!::write(m_Stop.Get(), &one, sizeof one);
}

UniqueFd CPolledChangeMonitor::CreateStopEvent(std::string& error) {
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop) error = std::string("eventfd: ") + std::strerror(errno);
    return stop;
}

}  // namespace kq308
