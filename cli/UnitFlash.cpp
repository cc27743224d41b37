// A unit's transfer on its own thread.
#include "cli/UnitFlash.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "cli/DeviceCommon.h"
#include "device/HidDevice.h"
#include "device/SelectedHidBackend.h"

namespace kq308::cli {

namespace {

constexpr unsigned kOpenRetryMs = 100;

bool Present(IHidBackend& backend) {
    HidInterfaceInfo info;
    return backend.Describe(0, info) == HidEnumStatus::Found;
}

}  // namespace

CUnitFlash::CUnitFlash(IHidBackend& backend, ScannedDevice device,
                       std::span<const std::uint8_t, kTransferImageSize> image, ISleeper& sleeper,
                       std::chrono::milliseconds openGrace)
    : m_Device(std::move(device)) {
    m_Thread = std::thread([this, &backend, image, &sleeper, openGrace] {
        const auto start = std::chrono::steady_clock::now();
        // A fault of ours in one unit fails that unit; left to end the
        // process, it would cut the other units' transfers mid-image.
        try {
            Run(backend, image, sleeper, openGrace);
        } catch (const std::bad_alloc&) {
            m_Outcome = Outcome::Failed;
            m_strError = "out of memory";
        } catch (const std::exception& e) {
            m_Outcome = Outcome::Failed;
            m_strError = std::string("internal error: ") + e.what();
        } catch (...) {
            m_Outcome = Outcome::Failed;
            m_strError = "internal error: an unknown exception";
        }
        m_dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_bFinished.store(true, std::memory_order_release);
    });
}

CUnitFlash::~CUnitFlash() {
    if (m_Thread.joinable()) m_Thread.join();
}

void CUnitFlash::Run(IHidBackend& backend, std::span<const std::uint8_t, kTransferImageSize> image, ISleeper& sleeper,
                     std::chrono::milliseconds openGrace) {
    // Detection through a backend that shows this unit alone, so that the
    // rules of every download (ids, path, lock) decide here too.
    SelectedHidBackend selected(backend, DeviceSelector{DeviceSelector::By::Path, m_Device.info.path});
    CHidDevice device(selected);
    DetectResult detected = DetectSupportedDevice(device);
    // Nothing is written before the opening, so trying again is safe; a unit
    // that has gone is not waited for.
    for (std::chrono::milliseconds waited{0};
         !device.IsOpen() && waited < openGrace && !m_Stop.load() && Present(selected);
         waited += std::chrono::milliseconds(kOpenRetryMs)) {
        sleeper.Pause(kOpenRetryMs);
        detected = DetectSupportedDevice(device);
    }
    if (!device.IsOpen()) {
        m_Outcome = Outcome::Failed;
        m_strError = detected.error.empty() ? m_Device.info.path + " is gone" : detected.error;
    } else if (!detected.primary) {
        m_Outcome = Outcome::Refused;
        const HidAttributes& a = device.GetAttributes();
        m_strError = m_Device.info.path + " (" + Hex4(a.vendorId) + ":" + Hex4(a.productId) +
                     ") is a legacy device, which does not take this image; nothing was written";
    } else {
        TransferRequest request{image, device, sleeper, m_Progress, &m_Stop};
        switch (TransferImage(request, m_strError)) {
        case TransferOutcome::Done:
            m_Outcome = Outcome::Done;
            break;
        case TransferOutcome::Failed:
            m_Outcome = Outcome::Failed;
            break;
        case TransferOutcome::Stopped:
            m_Outcome = Outcome::Stopped;
            break;
        }
    }
    device.Close();
}

}  // namespace kq308::cli
