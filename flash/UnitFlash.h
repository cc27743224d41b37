#pragma once
// One unit written on its own thread, beside others: its own connection, its
// own pauses and its own stop request, so that a slow, failing or unplugged
// unit never holds up another.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "device/DeviceScan.h"
#include "device/HidBackend.h"
#include "device/Sleeper.h"
#include "device/Transfer.h"
#include "flash/ReleaseDevices.h"
#include "flash/WriteImage.h"

namespace kq308::flash {

// Long enough for udev's rules on a loaded machine; a unit refused for longer
// is told as it is.
inline constexpr std::chrono::milliseconds kNewUnitOpenGrace{5000};

// The time the units' seconds are told in: the steady clock's, or a test's.
using TimeSource = std::function<std::chrono::nanoseconds()>;
TimeSource SteadyTime();

class UnitFlash {
public:
    // Starts at once. backend, image and sleeper must outlive the unit.
    // device: the unit, or one without a path for the first supported device
    // the backend shows, found as a single download finds it (primary devices
    // first, a legacy one refused).
    // openGrace: how long a unit that is present but cannot be opened yet is
    // tried again (a unit just plugged in: udev gives the user access only
    // after the kernel has told of the node).
    // release: the devices the image is for; a unit of another is refused
    // once open, before anything is written (as a legacy device is).
    UnitFlash(IHidBackend& backend, ScannedDevice device, std::span<const std::uint8_t, kTransferImageSize> image,
              ISleeper& sleeper, std::chrono::milliseconds openGrace = {}, TimeSource time = SteadyTime(),
              ReleaseTarget release = {});
    ~UnitFlash();
    UnitFlash(const UnitFlash&) = delete;
    UnitFlash& operator=(const UnitFlash&) = delete;

    // The unit as it was found; for a unit without a path, valid once Opened().
    const ScannedDevice& Device() const { return m_device; }
    // The device is open (and Device() names it); stays true once set.
    bool Opened() const { return m_opened.load(std::memory_order_acquire); }
    // 0 to 10000 in hundredths of a percent.
    int Progress() const { return std::max(0, m_progress.load(std::memory_order_relaxed)); }
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // False when no thread could be started for the unit (Failed, nothing written).
    bool HadThread() const { return m_hadThread; }
    // From the start of the transfer on, as a single download shows progress:
    // false for a unit still being opened, refused, not opened, or whose report
    // length the transfer refused before writing anything.
    bool Transferring() const { return m_progress.load(std::memory_order_relaxed) >= 0; }
    // Ends the transfer after its current report; before the opening, ends the
    // tries to open it.
    void RequestStop() { m_stop.store(true); }
    // Ends the unit only if it has not begun its transfer yet, so that nothing
    // is written; a transfer already begun goes on.
    void CancelBeforeTransfer() { m_cancel.store(true); }

    // Valid once Finished(): the outcome, the reason for anything but Done,
    // the seconds from the opening to the end (0 when it never opened), and
    // why a device found before it was passed over.
    UnitOutcome Outcome() const { return m_outcome; }
    const std::string& Error() const { return m_error; }
    double Seconds() const { return m_seconds; }
    const std::string& PassedOver() const { return m_passedOver; }
    // Refused because the release is not for this unit: that release; else null.
    const ReleaseTarget* NotForRelease() const { return m_notForRelease ? &m_release : nullptr; }

private:
    void Run(IHidBackend& backend, std::span<const std::uint8_t, kTransferImageSize> image, ISleeper& sleeper,
             std::chrono::milliseconds openGrace);

    TimeSource m_time;
    ScannedDevice m_device;
    ReleaseTarget m_release;
    bool m_notForRelease = false;
    std::atomic<std::int32_t> m_progress{-1};  // until the transfer sets it to 0
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_finished{false};
    UnitOutcome m_outcome = UnitOutcome::Running;
    std::string m_error;
    std::string m_passedOver;
    double m_seconds = 0;
    bool m_hadThread = true;
    std::thread m_thread;
};

}  // namespace kq308::flash
