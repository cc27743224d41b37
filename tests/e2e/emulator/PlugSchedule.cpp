/*
 * Takes a list of plugs and unplugs one at a time while the caller goes on serving the devices'
 * events. A call of Advance either looks whether the step already taken has shown in sysfs, or
 * checks that the devices are settled and have stayed so for the replug time, and then takes the
 * next step. It does not wait inside a call, so repeated calls drive it; the first failure ends
 * it.
 */
#include "tests/e2e/emulator/PlugSchedule.h"

#include <cstdio>
#include <string>

namespace e2e {

PlugSchedule::PlugSchedule(std::vector<PlugStep> steps, const std::vector<std::unique_ptr<UhidDevice>>& devices,
                           std::function<bool(std::size_t)> dealtWith, std::chrono::milliseconds replug)
    : m_Steps(std::move(steps)),
      m_Devices(devices),
      m_DealtWith(std::move(dealtWith)),
      m_Replug(replug),
      m_GoneSeen(devices.size(), false),
      m_Start(MonotonicNow()) {}

bool PlugSchedule::AllDealtWith() {
    for (std::size_t d = 0; d < m_Devices.size(); ++d) {
        const UhidDevice& device = *m_Devices[d];
        if (device.IsCreated()) {
            if (!m_DealtWith(d)) return false;
        } else if (!device.HidrawName().empty() && !m_GoneSeen[d]) {
            // Unplugged (by a step or by its own unplug= option): the next
            // plug waits until the kernel has taken its node away.
            if (!device.HidrawGone()) return false;
            m_GoneSeen[d] = true;
        }
    }
    return true;
}

bool PlugSchedule::StepDone(const PlugStep& step) {
    UhidDevice& device = *m_Devices[step.device];
    // UHID_START is seen only through HandleEvent, so the events must be served between two calls
    // or a plug would time out.
    if (step.create) return device.Started() && device.FindHidraw();
    if (!device.HidrawGone()) return false;
    m_GoneSeen[step.device] = true;
    return true;
}

void PlugSchedule::Advance() {
    while (!m_bFailed && m_Next < m_Steps.size()) {
        const PlugStep& step = m_Steps[m_Next];
        UhidDevice& device = *m_Devices[step.device];
        const std::string& name = device.Config().name;
        const auto now = MonotonicNow();
        const double at = static_cast<double>((now - m_Start).count()) / 1e9;
        if (m_bActing) {
            if (!StepDone(step)) {
                if (now - m_ActedAt < std::chrono::seconds{10}) return;
                std::printf("FAIL %s: its node did not %s within 10 s\n", name.c_str(), step.create ? "appear" : "go");
                m_bFailed = true;
                return;
            }
            if (step.create)
                std::printf("plugged %s as %s, %.3f s into the run\n", name.c_str(), device.HidrawName().c_str(), at);
            else
                std::printf("unplugged %s, %.3f s into the run\n", name.c_str(), at);
            m_bActing = false;
            m_SettledAt = {};
            ++m_Next;
            continue;
        }
        // A unit that is busy again restarts the wait. With a replug of 250 ms, units settled at
        // 1.0 s, busy at 1.1 s and settled again at 1.4 s let the step happen at 1.65 s at the
        // earliest.
        if (!AllDealtWith()) {
            m_SettledAt = {};
            return;
        }
        if (m_SettledAt.count() == 0) m_SettledAt = now;
        if (now - m_SettledAt < m_Replug) return;
        if (step.create) {
            std::string error;
            if (!device.Create(error)) {
                std::printf("FAIL plugging %s: %s\n", name.c_str(), error.c_str());
                m_bFailed = true;
                return;
            }
            m_LastPlug = now;
        } else {
            device.Destroy();
        }
        m_bActing = true;
        m_ActedAt = now;
    }
}

}  // namespace e2e
