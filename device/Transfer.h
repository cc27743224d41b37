#pragma once
// The device side of a download: which supported device is attached, and the
// protocol that carries an image to it. Knows nothing of image files; the
// caller hands over the bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/HidDevice.h"
#include "device/Sleeper.h"

namespace kq308 {

// What the KQ308 takes: 2048 data reports of 8 bytes.
inline constexpr std::size_t kTransferImageSize = 0x4000;
// The progress counter counts hundredths of a percent.
inline constexpr std::int32_t kProgressWhole = 10000;

// A progress counter as a percent with two decimals: "37.50".
std::string PercentText(int progress);

struct DetectResult {
    bool primary = false;  // the opened device takes the image
    // Why a device probed before the opened one was passed over (say, a
    // primary device without access rights); empty when none.
    std::string passedOver;
    // With no device opened: why the first matching device could not be.
    std::string error;
};

// Closes the device, then opens the first supported device present, probing
// in the order of SupportedDevices(). device.IsOpen() tells whether one was found.
DetectResult DetectSupportedDevice(CHidDevice& device);

struct TransferRequest {
    std::span<const std::uint8_t, kTransferImageSize> image;
    CHidDevice& device;  // open, with an output report length of 9 to 65
    ISleeper& sleeper;
    // 0 to 10000 in hundredths of a percent; written here, read by other
    // threads. Set to 0 once the device passed the checks and the transfer
    // begins; 10000 only when it is done: after a failure or a stop it tells
    // the share of the data reports written.
    std::atomic<std::int32_t>& progress;
    // Set by another thread (a stop signal, say) to end the transfer between
    // whole reports; taken back (cleared) when it is acted on. May be null.
    std::atomic<bool>* stop = nullptr;
};

enum class TransferOutcome {
    Done,
    Failed,   // a write failed (progress tells the share written) or the report length is unsupported
    Stopped,  // on request; progress tells the share written
};

// The command report, then the data reports with their pauses; anything but
// Done comes with a reason.
TransferOutcome TransferImage(const TransferRequest& request, std::string& error);

}  // namespace kq308
