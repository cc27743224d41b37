// The run: waiting for units, their threads, the signal watch, the verdicts,
// the records and the exit code.
#include "flash/Run.h"

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "device/DeviceScan.h"
#include "device/SerializedHidBackend.h"
#include "flash/ExitCode.h"
#include "flash/Record.h"
#include "image/ImageFile.h"
#include "platform/FileIo.h"
#include "platform/UtcTime.h"

namespace kq308::flash {
namespace {

using Clock = std::chrono::steady_clock;

// The supported devices present, waiting up to `seconds` for the first
// through the change monitor, never by polling.
std::vector<ScannedDevice> FindDevices(IHidBackend& backend, double seconds, RunEvents& events) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Made before the look, so that no arrival in between is missed.
    std::unique_ptr<IHidChangeMonitor> monitor = backend.WatchChanges();
    bool announced = false;
    for (;;) {
        std::vector<ScannedDevice> devices = DescribeSupportedDevices(backend);
        const auto now = Clock::now();
        if (!devices.empty() || now >= deadline) return devices;
        if (!announced) {
            events.Waiting(seconds);
            announced = true;
        }
        monitor->WaitForChange(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                               std::chrono::milliseconds(1));
    }
}

// One loop for the three sources.
class Runner {
public:
    Runner(const RunSetup& setup, const RunContext& context)
        : m_setup(setup),
          m_context(context),
          m_events(context.events),
          m_single(setup.source == UnitSource::Selected),
          m_shared(*context.backend.backend) {
        if (setup.selector && m_single) m_selected.emplace(m_shared, *setup.selector);
    }

    int Run();

private:
    IHidBackend& Source() { return m_selected ? static_cast<IHidBackend&>(*m_selected) : m_shared; }
    int EndBeforeUnits(int exitCode, const std::string& message);
    void Start(const ScannedDevice& device, std::chrono::milliseconds openGrace);
    void WatchStops();
    void TakeArrivals();
    void CollectFinished();
    void AnnounceOpened();
    std::vector<const UnitFlash*> Running() const;

    const RunSetup& m_setup;
    const RunContext& m_context;
    RunEvents& m_events;
    const bool m_single;
    // The units' threads enumerate on their own; the shared backend takes them in turn.
    SerializedHidBackend m_shared;
    std::optional<SelectedHidBackend> m_selected;

    std::vector<std::unique_ptr<UnitFlash>> m_running;
    std::vector<const UnitFlash*> m_announced;
    // Paths present that had their turn: a plug is one appearance of a node.
    std::set<std::string> m_handled;
    RunTotals m_totals;
    int m_started = 0, m_ok = 0, m_failed = 0, m_exitCode = kExitOk, m_stopsSeen = 0;
    bool m_logFailed = false;
};

int Runner::EndBeforeUnits(int exitCode, const std::string& message) {
    m_events.Ended(RunEnd{exitCode, 0, 0, message});
    return exitCode;
}

void Runner::Start(const ScannedDevice& device, std::chrono::milliseconds openGrace) {
    m_running.push_back(
        std::make_unique<UnitFlash>(Source(), device, m_context.image, m_context.sleeper, openGrace, m_context.time));
    ++m_started;
    // A single download's unit is named once its device is open.
    if (!m_single) {
        m_events.Started(*m_running.back());
        m_announced.push_back(m_running.back().get());
    }
}

std::vector<const UnitFlash*> Runner::Running() const {
    std::vector<const UnitFlash*> units;
    units.reserve(m_running.size());
    for (const auto& unit : m_running)
        if (std::find(m_announced.begin(), m_announced.end(), unit.get()) != m_announced.end())
            units.push_back(unit.get());
    return units;
}

// One watch over the stop signals: before a unit's first report a stop ends
// it at once (nothing was written); a transfer under way goes on at the first
// stop, which is told, and ends after its current report at the second.
void Runner::WatchStops() {
    const int stops = m_context.stop.Stops();
    if (stops <= m_stopsSeen) return;
    if (m_setup.source == UnitSource::Arriving) m_totals.waiting = false;
    bool transferring = false;
    for (auto& unit : m_running) {
        if (!unit->Transferring()) unit->CancelBeforeTransfer();
        transferring = transferring || unit->Transferring();
    }
    if (m_stopsSeen == 0 && transferring) {
        const std::string name = m_context.stop.Last().name;
        switch (m_setup.source) {
        case UnitSource::Selected:
            m_events.Warn(name +
                          ": the download goes on, since stopping now would leave the device without valid "
                          "firmware; a second Ctrl-C (or signal) stops it anyway");
            break;
        case UnitSource::Present:
            m_events.Warn(name +
                          ": the downloads go on, since stopping now would leave the devices without valid "
                          "firmware; a second Ctrl-C (or signal) stops them anyway");
            break;
        case UnitSource::Arriving:
            m_events.Warn(name +
                          ": no new units are taken; the downloads in progress go on, since stopping now "
                          "would leave those devices without valid firmware; a second Ctrl-C (or signal) "
                          "stops them anyway");
            break;
        }
    }
    if (stops >= 2)
        for (auto& unit : m_running) unit->RequestStop();
    m_stopsSeen = stops;
}

void Runner::TakeArrivals() {
    const std::vector<ScannedDevice> present = DescribeSupportedDevices(m_shared);
    std::set<std::string> now;
    for (const ScannedDevice& device : present) now.insert(device.info.path);
    // A node that went away may come back (the unit plugged again) and is then written again.
    std::erase_if(m_handled, [&](const std::string& path) { return !now.count(path); });
    for (const ScannedDevice& device : present) {
        if (m_setup.count > 0 && m_started >= m_setup.count) break;
        if (!m_handled.insert(device.info.path).second) continue;
        Start(device, kNewUnitOpenGrace);
    }
}

void Runner::AnnounceOpened() {
    if (!m_single) return;
    for (const auto& unit : m_running) {
        if (!unit->Opened() || std::find(m_announced.begin(), m_announced.end(), unit.get()) != m_announced.end())
            continue;
        m_events.Started(*unit);
        m_announced.push_back(unit.get());
    }
}

void Runner::CollectFinished() {
    for (auto it = m_running.begin(); it != m_running.end();) {
        UnitFlash& unit = **it;
        if (!unit.Finished()) {
            ++it;
            continue;
        }
        // Opened before it finished: named before its result, however quickly it ran.
        if (m_single && unit.Opened() &&
            std::find(m_announced.begin(), m_announced.end(), &unit) == m_announced.end()) {
            m_events.Started(unit);
            m_announced.push_back(&unit);
        }
        UnitResult result = JudgeUnit(unit, m_context.backend, m_context.stop.Last(), m_single);
        if (m_single) {
            // The bar ends where the transfer ended.
            if (unit.Transferring() && unit.Outcome() == UnitOutcome::Done) m_events.Progress({&unit}, m_totals);
            if (!m_setup.simulateOut.empty() && result.virtualDevice) {
                // Told beside the transfer's own result, never instead of it.
                const auto& image = result.virtualDevice->image;
                std::string error;
                const bool saved =
                    image.size() == kImageSize
                        ? SaveImageFile(ConstImageBytes(image.data(), kImageSize), m_setup.simulateOut, error)
                        : WriteFileAtomically(m_setup.simulateOut.c_str(), image.data(), image.size(), error);
                if (!saved) {
                    result.simulateOutError = error;
                    if (result.exitCode == kExitOk) {
                        result.exitCode = kExitOutputFailed;
                        result.message =
                            "the download succeeded, but what the virtual device received was not saved: " + error;
                    } else {
                        m_events.Warn(error);
                    }
                }
            }
        }
        m_events.Finished(unit, result);
        if (result.exitCode == kExitOk) {
            ++m_ok;
            ++m_totals.flashed;
        } else {
            ++m_failed;
            ++(unit.Outcome() == UnitOutcome::Refused ? m_totals.refused : m_totals.failed);
        }
        m_exitCode = MergeExitCodes(m_exitCode, result.exitCode);
        if (!m_setup.logPath.empty() && !unit.Device().info.path.empty() && (unit.Opened() || !m_single)) {
            std::string error;
            if (!AppendDurably(m_setup.logPath.c_str(), RecordLine(UtcNow(), unit, result, m_context.imageInfo),
                               error)) {
                // Told every time: a record that is missing matters on a line.
                m_events.Warn("the log lost the record of " + unit.Device().info.path + ": " + error);
                m_logFailed = true;
            }
        }
        m_announced.erase(std::remove(m_announced.begin(), m_announced.end(), &unit), m_announced.end());
        it = m_running.erase(it);
    }
}

int Runner::Run() {
    // A log that cannot be written is found now, not after the first unit.
    if (!m_setup.logPath.empty()) {
        if (std::string error; !AppendDurably(m_setup.logPath.c_str(), "", error))
            return EndBeforeUnits(kExitOutputFailed, "cannot write the log " + error);
    }
    m_events.Image(m_context.imageInfo);

    std::unique_ptr<IHidChangeMonitor> monitor;
    if (m_setup.source == UnitSource::Arriving) {
        // From here a first stop ends the waiting for new units.
        m_context.stop.Count();
        // Made before the first look, so that no arrival in between is missed.
        monitor = m_shared.WatchChanges();
        m_totals.arriving = true;
        m_totals.waiting = true;
        m_events.Waiting(-1);
    } else {
        const std::vector<ScannedDevice> devices = FindDevices(Source(), m_setup.waitSeconds, m_events);
        if (devices.empty()) {
            const std::string message =
                m_selected ? NoMatchMessage(*m_setup.selector, *m_context.backend.backend) : NoDeviceMessage();
            return EndBeforeUnits(kExitNoDevice, message);
        }
        // From here on a stop is counted (see WatchStops).
        m_context.stop.Count();
        // Waited for, a unit may have just been plugged in and not be open to us yet.
        const auto openGrace = m_setup.waitSeconds > 0 ? kNewUnitOpenGrace : std::chrono::milliseconds{0};
        if (m_single)
            Start(ScannedDevice{}, openGrace);
        else
            for (const ScannedDevice& device : devices) Start(device, openGrace);
    }

    bool look = true;
    for (;;) {
        WatchStops();
        if (m_totals.waiting && m_setup.count > 0 && m_started >= m_setup.count) m_totals.waiting = false;
        if (look && m_totals.waiting) TakeArrivals();
        AnnounceOpened();
        CollectFinished();
        if (!m_totals.waiting && m_running.empty()) break;
        m_events.Progress(Running(), m_totals);
        if (monitor) {
            // Blocks until a unit comes or goes; wakes sooner only to show
            // progress or to notice a stop signal.
            const auto timeout = m_running.empty() ? std::chrono::milliseconds(250) : m_setup.progressInterval;
            look = monitor->WaitForChange(timeout) == IHidChangeMonitor::Wake::Changed;
        } else {
            std::this_thread::sleep_for(m_setup.progressInterval);
        }
    }
    if (m_exitCode == kExitOk && m_logFailed) m_exitCode = kExitOutputFailed;
    m_events.Ended(RunEnd{m_exitCode, m_ok, m_failed, {}});
    return m_exitCode;
}

}  // namespace

int RunUnits(const RunSetup& setup, const RunContext& context) {
    return Runner(setup, context).Run();
}

}  // namespace kq308::flash
