#pragma once
// The wait that the Linux change monitors share: one poll() on the monitor's
// event socket and on an eventfd that Stop() writes to.

#include <chrono>
#include <string>

#include "device/HidBackend.h"
#include "platform/posix/UniqueFd.h"

namespace kq308 {

class CPolledChangeMonitor : public IHidChangeMonitor {
public:
    Wake WaitForChange(std::chrono::milliseconds timeout) final;
    // An eventfd write: also safe from a signal handler.
    void Stop() final;

    // The eventfd for Stop(); invalid with the reason when refused.
    static UniqueFd CreateStopEvent(std::string& error);

protected:
    explicit CPolledChangeMonitor(UniqueFd stop) : m_Stop(std::move(stop)) {}

private:
    // The socket whose events tell of changes.
    virtual int EventFd() const = 0;
    // Called when poll() reports revents on that socket: takes every queued
    // event, true when a hidraw node came or went. One plug brings several
    // events (one per interface): one wake for all.
    virtual bool TakeEvents(short revents) = 0;

    UniqueFd m_Stop;
};

}  // namespace kq308
