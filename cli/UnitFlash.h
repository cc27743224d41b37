#pragma once
// One unit written on its own thread, beside others: its own connection, its
// own pauses and its own stop request, so that a slow, failing or unplugged
// unit never holds up another.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "device/DeviceScan.h"
#include "device/HidBackend.h"
#include "device/Sleeper.h"
#include "device/Transfer.h"

namespace kq308::cli {

// Long enough for udev's rules on a loaded machine; a unit refused for longer
// is told as it is.
inline constexpr std::chrono::milliseconds kNewUnitOpenGrace{5000};

class CUnitFlash {
public:
    enum class Outcome { Running, Done, Failed, Refused, Stopped };

    // Starts at once. backend, image and sleeper must outlive the unit.
    // openGrace: how long a unit that is present but cannot be opened yet is
    // tried again (a unit just plugged in: udev gives the user access only
    // after the kernel has told of the node).
    CUnitFlash(IHidBackend& backend, ScannedDevice device, std::span<const std::uint8_t, kTransferImageSize> image,
               ISleeper& sleeper, std::chrono::milliseconds openGrace = {});
    ~CUnitFlash();
    CUnitFlash(const CUnitFlash&) = delete;
    CUnitFlash& operator=(const CUnitFlash&) = delete;

    const ScannedDevice& Device() const { return m_Device; }
    // 0 to 10000 in hundredths of a percent.
    int Progress() const { return std::max(0, m_Progress.load(std::memory_order_relaxed)); }
    bool Finished() const { return m_bFinished.load(std::memory_order_acquire); }
    // From the start of the transfer on, as a single download shows progress:
    // false for a unit still being opened, refused, not opened, or whose report
    // length the transfer refused before writing anything.
    bool Transferring() const { return m_Progress.load(std::memory_order_relaxed) >= 0; }
    // Ends the transfer after its current report.
    void RequestStop() { m_Stop.store(true); }

    // Valid once Finished(): the outcome, the reason for anything but Done,
    // and the seconds from the start of the opening to the end.
    Outcome Result() const { return m_Outcome; }
    const std::string& Error() const { return m_strError; }
    double Seconds() const { return m_dSeconds; }

private:
    void Run(IHidBackend& backend, std::span<const std::uint8_t, kTransferImageSize> image, ISleeper& sleeper,
             std::chrono::milliseconds openGrace);

    ScannedDevice m_Device;
    std::atomic<std::int32_t> m_Progress{-1};  // until the transfer sets it to 0
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_bFinished{false};
    Outcome m_Outcome = Outcome::Running;
    std::string m_strError;
    double m_dSeconds = 0;
    std::thread m_Thread;
};

}  // namespace kq308::cli
