// A unit's transfer on its own thread.
#include "flash/UnitFlash.h"

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "device/HidDevice.h"
#include "device/SelectedHidBackend.h"
#include "flash/DescribeException.h"

namespace kq308::flash {

namespace {

constexpr unsigned kOpenRetryMs = 100;

bool Present(IHidBackend& backend) {
    HidInterfaceInfo info;
    return backend.Describe(0, info) == HidEnumStatus::Found;
}

}  // namespace

TimeSource SteadyTime() {
    return [] { return std::chrono::steady_clock::now().time_since_epoch(); };
}

UnitFlash::UnitFlash(IHidBackend& backend, ScannedDevice device,
                     std::span<const std::uint8_t, kTransferImageSize> image, ISleeper& sleeper,
                     std::chrono::milliseconds openGrace, TimeSource time, ReleaseTarget release)
    : m_time(std::move(time)), m_device(std::move(device)), m_release(std::move(release)) {
    try {
        m_thread = std::thread([this, &backend, image, &sleeper, openGrace] {
            // A fault of ours in one unit fails that unit; left to end the
            // process, it would cut the other units' transfers mid-image.
            try {
                Run(backend, image, sleeper, openGrace);
            } catch (...) {
                m_outcome = UnitOutcome::Failed;
                m_error = DescribeException(std::current_exception());
            }
            m_finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        // No thread, so nothing was written: the unit fails and the run goes on to its ending.
        m_hadThread = false;
        m_outcome = UnitOutcome::Failed;
        m_error = std::string("cannot start a thread for the unit: ") + e.what() + "; nothing was written";
        m_finished.store(true, std::memory_order_release);
    }
}

UnitFlash::~UnitFlash() {
    if (m_thread.joinable()) m_thread.join();
}

void UnitFlash::Run(IHidBackend& backend, std::span<const std::uint8_t, kTransferImageSize> image, ISleeper& sleeper,
                    std::chrono::milliseconds openGrace) {
    // Detection through a backend that shows this unit alone, so that the
    // rules of every download (ids, path, lock) decide here too.
    std::optional<SelectedHidBackend> selected;
    if (!m_device.info.path.empty())
        selected.emplace(backend, DeviceSelector{DeviceSelector::By::Path, m_device.info.path});
    IHidBackend& unit = selected ? static_cast<IHidBackend&>(*selected) : backend;
    CHidDevice device(unit);
    DetectResult detected = DetectSupportedDevice(device);
    // Nothing is written before the opening, so trying again is safe; a unit
    // that has gone is not waited for.
    for (std::chrono::milliseconds waited{0};
         !device.IsOpen() && waited < openGrace && !m_stop.load() && !m_cancel.load() && Present(unit);
         waited += std::chrono::milliseconds(kOpenRetryMs)) {
        sleeper.Pause(kOpenRetryMs);
        detected = DetectSupportedDevice(device);
    }
    m_passedOver = detected.passedOver;
    if (!device.IsOpen()) {
        if (m_stop.load() || m_cancel.load()) {
            m_outcome = UnitOutcome::Stopped;
            m_error = "stopped before the unit could be opened; nothing was written";
            return;
        }
        m_outcome = UnitOutcome::Failed;
        // Without a path and a reason, the run tells that no device was found.
        if (!detected.error.empty())
            m_error = detected.error;
        else if (!m_device.info.path.empty())
            m_error = m_device.info.path + " is gone";
        return;
    }
    // The record's seconds run from here: the wait for access is not the unit's time.
    const std::chrono::nanoseconds start = m_time();
    if (m_device.info.path.empty()) {
        m_device.info.path = device.GetDevicePath();
        m_device.info.attributes = device.GetAttributes();
        m_device.info.caps = device.GetCaps();
        m_device.info.serial = device.GetSerial();
        m_device.info.location = device.GetLocation();
        m_device.primary = detected.primary;
    }
    m_opened.store(true, std::memory_order_release);
    if (m_cancel.load() || m_stop.load()) {
        m_outcome = UnitOutcome::Stopped;
        m_error = "stopped before the download command; nothing was written";
    } else if (detected.primary && !ReleaseIsFor(m_release, device.GetAttributes())) {
        // A legacy device is refused as one, whatever the release lists.
        m_outcome = UnitOutcome::Refused;
        m_error = ReleaseDeviceRefusal(device.GetDevicePath(), device.GetAttributes(), m_release);
        m_notForRelease = true;
    } else {
        m_outcome = WriteImage(TransferRequest{image, device, sleeper, m_progress, &m_stop}, detected.primary, m_error);
    }
    device.Close();
    m_seconds = std::chrono::duration<double>(m_time() - start).count();
}

}  // namespace kq308::flash
