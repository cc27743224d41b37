#pragma once
// Plugs and unplugs taken while the program under test runs, one after
// another as a person at a station would: each waits until every unit plugged
// so far has been dealt with (its transfer ended, or it is gone), and then a
// person's replug time more.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "tests/e2e/emulator/UhidDevice.h"

namespace e2e {

struct PlugStep {
    bool create;  // plug the device in, else unplug it
    std::size_t device;
};

class PlugSchedule {
public:
    // dealtWith(d): the program is done with device d while it stays plugged.
    // Devices must outlive the schedule.
    PlugSchedule(std::vector<PlugStep> steps, const std::vector<std::unique_ptr<UhidDevice>>& devices,
                 std::function<bool(std::size_t)> dealtWith, std::chrono::milliseconds replug);

    // Takes whatever steps are due now; call it often (every few ms: nodes
    // appearing and going are found in sysfs, which tells no one).
    void Advance();
    // A step that could not be taken (printed); no later step is taken.
    bool Failed() const { return m_bFailed; }
    std::size_t Remaining() const { return m_Steps.size() - m_Next; }
    // When the last plug during the run happened (0 before any).
    std::chrono::nanoseconds LastPlug() const { return m_LastPlug; }

private:
    bool AllDealtWith();
    bool StepDone(const PlugStep& step);

    std::vector<PlugStep> m_Steps;
    const std::vector<std::unique_ptr<UhidDevice>>& m_Devices;
    std::function<bool(std::size_t)> m_DealtWith;
    std::chrono::milliseconds m_Replug;
    std::vector<bool> m_GoneSeen;  // per device: unplugged and its node gone
    std::size_t m_Next = 0;
    bool m_bActing = false;  // the step m_Next is taken and waits for its node
    bool m_bFailed = false;
    std::chrono::nanoseconds m_Start{0};
    std::chrono::nanoseconds m_SettledAt{0};
    std::chrono::nanoseconds m_ActedAt{0};
    std::chrono::nanoseconds m_LastPlug{0};
};

}  // namespace e2e
