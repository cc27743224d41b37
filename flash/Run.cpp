// The run: waiting for units, their threads, the signal watch, the verdicts,
// the records and the exit code.
#include "flash/Run.h"

#include <algorithm>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "device/DeviceScan.h"
#include "device/SerializedHidBackend.h"
#include "flash/ExitCode.h"
#include "flash/PlugWatch.h"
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
    int EndBeforeUnits(const RunEnd& end);
    UnitView View(const UnitFlash& unit) const;
    void Start(const ScannedDevice& device, std::chrono::milliseconds openGrace);
    void WatchStops();
    void TakeArrivals();
    void CollectFinished();
    void AnnounceOpened();
    std::vector<UnitView> Running() const;

    const RunSetup& m_setup;
    const RunContext& m_context;
    RunEvents& m_events;
    const bool m_single;
    // The units' threads enumerate on their own; the shared backend takes them in turn.
    SerializedHidBackend m_shared;
    std::optional<SelectedHidBackend> m_selected;

    std::vector<std::unique_ptr<UnitFlash>> m_running;
    std::vector<const UnitFlash*> m_announced;
    std::map<const UnitFlash*, int> m_numbers;
    // A station's plugs: a plug is one appearance of a node.
    std::unique_ptr<PlugWatch> m_plugs;
    RunTotals m_totals;
    int m_started = 0, m_ok = 0, m_failed = 0, m_exitCode = kExitOk, m_stopsSeen = 0;
    // Units that failed before they could be opened (nothing was written to them).
    int m_notOpened = 0;
    long long m_records = 0;
    bool m_logFailed = false;
};

int Runner::EndBeforeUnits(const RunEnd& end) {
    const int exitCode = end.exitCode;
    m_events.Ended(end);
    return exitCode;
}

UnitView Runner::View(const UnitFlash& unit) const {
    const auto number = m_numbers.find(&unit);
    return {number == m_numbers.end() ? 0 : number->second, unit.Device(), unit.Opened(), unit.Transferring(),
            unit.Progress()};
}

void Runner::Start(const ScannedDevice& device, std::chrono::milliseconds openGrace) {
    m_running.push_back(
        std::make_unique<UnitFlash>(Source(), device, m_context.image, m_context.sleeper, openGrace, m_context.time,
                                    ReleaseTarget{m_context.imageInfo.version, m_context.imageInfo.devices}));
    ++m_started;
    m_numbers[m_running.back().get()] = m_started;
    // A single download's unit is named once its device is open.
    if (!m_single) {
        m_events.Started(View(*m_running.back()));
        m_announced.push_back(m_running.back().get());
    }
}

std::vector<UnitView> Runner::Running() const {
    std::vector<UnitView> units;
    units.reserve(m_running.size());
    for (const auto& unit : m_running)
        if (std::find(m_announced.begin(), m_announced.end(), unit.get()) != m_announced.end())
            units.push_back(View(*unit));
    return units;
}

// One watch over the stop signals: before a unit's first report a stop ends
// it at once (nothing was written); a transfer under way goes on at the first
// stop, which is told, and ends after its current report at the second.
void Runner::WatchStops() {
    const int stops = m_context.stop.Stops();
    if (stops <= m_stopsSeen) return;
    // A station's first stop only ends the taking of new units: those taken,
    // also one still waiting for access, finish.
    const bool station = m_setup.source == UnitSource::Arriving;
    if (station) m_totals.waiting = false;
    bool busy = station && !m_running.empty();
    for (auto& unit : m_running) {
        if (!station && !unit->Transferring()) unit->CancelBeforeTransfer();
        busy = busy || unit->Transferring();
    }
    if (m_stopsSeen == 0 && busy) m_events.StopDeferred(m_context.stop.Last(), m_setup.source);
    if (stops >= 2)
        for (auto& unit : m_running) unit->RequestStop();
    m_stopsSeen = stops;
}

// Units that come once the station takes no more are passed over.
void Runner::TakeArrivals() {
    for (const ScannedDevice& device : m_plugs->Take()) {
        if (!m_totals.waiting || (m_setup.count > 0 && m_started >= m_setup.count)) break;
        Start(device, kNewUnitOpenGrace);
    }
}

void Runner::AnnounceOpened() {
    if (!m_single) return;
    for (const auto& unit : m_running) {
        if (!unit->Opened() || std::find(m_announced.begin(), m_announced.end(), unit.get()) != m_announced.end())
            continue;
        m_events.Started(View(*unit));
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
            m_events.Started(View(unit));
            m_announced.push_back(&unit);
        }
        UnitResult result = JudgeUnit(unit, m_context.backend, m_context.stop.Last(), m_single);
        if (m_single) {
            // The bar ends where the transfer ended.
            if (unit.Transferring() && unit.Outcome() == UnitOutcome::Done) m_events.Progress({View(unit)}, m_totals);
            if (!m_setup.simulateOut.empty() && result.virtualDevice) {
                // Told beside the transfer's own result, never instead of it.
                const auto& image = result.virtualDevice->image;
                std::string error;
                const bool saved =
                    image.size() == kImageSize
                        ? SaveImageFile(ConstImageBytes(image.data(), kImageSize), m_setup.simulateOut, error)
                        : WriteFileAtomically(m_setup.simulateOut.c_str(), image.data(), image.size(), error);
                if (!saved) {
                    // Told beside the transfer's own result; a success is no longer one.
                    result.simulateOutError = error;
                    if (result.exitCode == kExitOk) result.exitCode = kExitOutputFailed;
                }
            }
        }
        const UnitView view = View(unit);
        m_events.Finished(view, result);
        if (result.exitCode == kExitOk) {
            ++m_ok;
            ++m_totals.flashed;
        } else {
            ++m_failed;
            ++(unit.Outcome() == UnitOutcome::Refused ? m_totals.refused : m_totals.failed);
            if (unit.Outcome() == UnitOutcome::Failed && unit.HadThread() && !unit.Opened()) ++m_notOpened;
        }
        m_exitCode = MergeExitCodes(m_exitCode, result.exitCode);
        if (!m_setup.logPath.empty() && !unit.Device().info.path.empty() && (unit.Opened() || !m_single)) {
            std::string error;
            const ImageInfo& image = m_context.imageInfo;
            const RecordFacts facts{UtcNow(),
                                    {NewRecordId(), m_setup.host, ++m_records},
                                    unit.Device().info,
                                    image.file,
                                    image.checksum,
                                    image.sha256,
                                    image.version,
                                    result.exitCode == kExitOk,
                                    m_setup.describe ? m_setup.describe(view, result) : result.reason,
                                    result.seconds};
            if (!AppendDurably(m_setup.logPath.c_str(), RecordLine(facts), error)) {
                // Told every time: a record that is missing matters on a line.
                m_events.RecordLost(unit.Device(), error);
                m_logFailed = true;
            }
        }
        m_announced.erase(std::remove(m_announced.begin(), m_announced.end(), &unit), m_announced.end());
        m_numbers.erase(&unit);
        it = m_running.erase(it);
    }
}

int Runner::Run() {
    // A log that cannot be written is found now, not after the first unit.
    if (!m_setup.logPath.empty()) {
        if (std::string error; !AppendDurably(m_setup.logPath.c_str(), "", error))
            return EndBeforeUnits({kExitOutputFailed, 0, 0, RunEndReason::LogUnwritable, error, {}, {}});
    }
    m_events.Image(m_context.imageInfo);

    if (m_setup.source == UnitSource::Arriving) {
        // From here a first stop ends the waiting for new units.
        m_context.stop.Count();
        m_plugs = std::make_unique<PlugWatch>(m_shared);
        m_totals.arriving = true;
        m_totals.waiting = true;
        m_events.Waiting(-1);
    } else {
        const std::vector<ScannedDevice> devices = FindDevices(Source(), m_setup.waitSeconds, m_events);
        if (devices.empty()) {
            if (!m_selected) return EndBeforeUnits({kExitNoDevice, 0, 0, RunEndReason::NoDevice, {}, {}, {}});
            // What is attached, so that the user can pick again.
            return EndBeforeUnits({kExitNoDevice,
                                   0,
                                   0,
                                   RunEndReason::NoMatch,
                                   {},
                                   m_setup.selector,
                                   ScanSupportedDevices(*m_context.backend.backend)});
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

    for (;;) {
        WatchStops();
        if (m_totals.waiting && m_setup.count > 0 && m_started >= m_setup.count) m_totals.waiting = false;
        if (m_plugs) TakeArrivals();
        AnnounceOpened();
        CollectFinished();
        if (!m_totals.waiting && m_running.empty()) break;
        m_events.Progress(Running(), m_totals);
        if (m_plugs) {
            // Blocks until a unit comes; wakes sooner only to show progress
            // or to notice a stop signal.
            m_plugs->Wait(m_running.empty() ? std::chrono::milliseconds(250) : m_setup.progressInterval);
        } else {
            std::this_thread::sleep_for(m_setup.progressInterval);
        }
    }
    m_plugs.reset();
    // As a single download tells it: no unit could be opened, nothing was written.
    if (m_setup.source == UnitSource::Present && m_exitCode == kExitTransferFailed && m_ok == 0 &&
        m_notOpened == m_failed)
        m_exitCode = kExitNoDevice;
    if (m_exitCode == kExitOk && m_logFailed) m_exitCode = kExitOutputFailed;
    m_events.Ended(RunEnd{m_exitCode, m_ok, m_failed, RunEndReason::Units, {}, {}, {}});
    return m_exitCode;
}

}  // namespace

int RunUnits(const RunSetup& setup, const RunContext& context) {
    return Runner(setup, context).Run();
}

}  // namespace kq308::flash
