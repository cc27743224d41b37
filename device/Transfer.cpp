// Which supported device is attached, and the download protocol that carries
// the image to it.
#include "device/Transfer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/DebugText.h"
#include "device/SupportedDevices.h"

namespace kq308 {
namespace {

constexpr std::size_t kMinReportLength = 9;
constexpr std::size_t kMaxReportLength = 65;
constexpr std::size_t kBytesPerReport = 8;
constexpr std::size_t kDataReports = kTransferImageSize / kBytesPerReport;  // 2048

// The counter once `reports` data reports are written.
std::int32_t SentShare(std::size_t reports) {
    return static_cast<std::int32_t>(reports * kProgressWhole / kDataReports);
}

}  // namespace

std::string PercentText(int progress) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", progress / 100.0);
    return text;
}

DetectResult DetectSupportedDevice(CHidDevice& device) {
    device.Close();
    DetectResult result;
    // Each probe clears the device's last error, so the first reason (say, no
    // permission for the primary device) is kept here before later probes run.
    std::string firstError;
    for (const SupportedDevice& supported : SupportedDevices()) {
        if (device.Open(supported.vendorId, supported.productId, 0)) {
            result.primary = supported.primary;
            // A legacy device will be refused; the user needs to hear about the
            // primary device that could not be opened before it.
            result.passedOver = firstError;
            return result;
        }
        if (firstError.empty()) firstError = device.GetLastError();
    }
    result.error = firstError;
    return result;
}

TransferOutcome TransferImage(const TransferRequest& request, std::string& error) {
    CHidDevice& device = request.device;
    const std::size_t length = static_cast<std::size_t>(device.GetOutputReportLength());
    if (length < kMinReportLength || length > kMaxReportLength) {
        char text[128];
        std::snprintf(text, sizeof text, "Output report length %zu is outside 9 to 65\n", length);
        EmitDebugText(text);
        error = "the device's output report length (" + std::to_string(length) +
                " bytes) is outside 9 to 65; nothing was written";
        return TransferOutcome::Failed;
    }

    // One buffer for every report; nothing is allocated inside the loop.
    std::array<std::uint8_t, kMaxReportLength> report{};
    request.progress.store(0);
    const auto stopRequested = [&] { return request.stop && request.stop->exchange(false); };
    if (stopRequested()) {
        error = "stopped on request before the download command; nothing was written";
        return TransferOutcome::Stopped;
    }

    static constexpr char kCommand[] = "DOWNLOAD";
    report[0] = 0x00;
    std::memcpy(&report[1], kCommand, 8);
    if (!device.Write(report.data(), length)) {
        error = "writing the download command failed: " + device.GetLastError();
        return TransferOutcome::Failed;
    }
    request.sleeper.Pause(2);

    report.fill(0);
    for (std::size_t i = 0; i < kDataReports; ++i) {
        // Checked between whole reports only: a report is never cut.
        if (stopRequested()) {
            // The counter tells the share written, for the caller to report.
            request.progress.store(SentShare(i));
            error = "stopped on request: " + std::to_string(i) + " of " + std::to_string(kDataReports) +
                    " data reports written (" + PercentText(SentShare(i)) + " %)";
            return TransferOutcome::Stopped;
        }
        std::memcpy(&report[1], request.image.data() + i * kBytesPerReport, kBytesPerReport);
        if (!device.Write(report.data(), length)) {
            // As after a stop: a failed transfer never reads as a whole one.
            request.progress.store(SentShare(i));
            error = "writing data report " + std::to_string(i) + " of " + std::to_string(kDataReports) +
                    " failed: " + device.GetLastError();
            return TransferOutcome::Failed;
        }
        request.progress.store(static_cast<std::int32_t>((static_cast<std::uint32_t>(i) * 80000u) >> 14));
        request.sleeper.Pause(i == 0 ? 200 : 10);
    }
    request.progress.store(kProgressWhole);
    return TransferOutcome::Done;
}

}  // namespace kq308
