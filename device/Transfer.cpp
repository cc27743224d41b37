// The device side of CDownloader: which supported device is attached, and the
// download protocol that carries the image to it.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/DebugText.h"
#include "device/SupportedDevices.h"
#include "device/Sleeper.h"
#include "image/Downloader.h"

namespace {

constexpr std::size_t kMinReportLength = 9;
constexpr std::size_t kMaxReportLength = 65;
constexpr std::size_t kBytesPerReport = 8;
constexpr std::size_t kDataReports = kq308::kImageSize / kBytesPerReport;  // 2048

}  // namespace

int CDownloader::DetectDevice() {
    CloseDevice();
    m_bPrimaryDevice = false;
    // Each probe clears the device's last error, so the first reason (say, no
    // permission for the primary device) is kept here before later probes run.
    std::string firstError;
    m_strPassedOver.clear();
    for (const kq308::SupportedDevice& device : kq308::SupportedDevices()) {
        if (m_HidDevice.Open(device.vendorId, device.productId, 0)) {
            m_bPrimaryDevice = device.primary;
            // A legacy device will be refused; the user needs to hear about the
            // primary device that could not be opened before it.
            m_strPassedOver = firstError;
            return 1;
        }
        if (firstError.empty()) firstError = m_HidDevice.GetLastError();
    }
    m_strLastError = firstError;
    return 1;
}

int CDownloader::IsDeviceOpen() const {
    return m_HidDevice.IsOpen();
}

void CDownloader::CloseDevice() {
    m_HidDevice.Close();
}

int CDownloader::GetProgress() const {
    return m_nProgress.load(std::memory_order_relaxed);
}

void CDownloader::RequestStop() {
    m_bStopRequested.store(true);
}

int CDownloader::Download() {
    m_bStopped = false;
    if (!m_bPrimaryDevice) {
        m_strLastError = IsDeviceOpen() ? "the device is a legacy device, which does not take this image"
                                        : "no device is open";
        return 0;
    }
    const std::size_t length = static_cast<std::size_t>(m_HidDevice.GetOutputReportLength());
    if (length < kMinReportLength || length > kMaxReportLength) {
        char text[128];
        std::snprintf(text, sizeof text, "Output report length %zu is outside 9 to 65\n", length);
        kq308::EmitDebugText(text);
        m_strLastError = "the device's output report length (" + std::to_string(length) +
                         " bytes) is outside 9 to 65; nothing was written";
        return 0;
    }

    // One buffer for every report; nothing is allocated inside the loop.
    std::array<std::uint8_t, kMaxReportLength> report{};
    m_nProgress.store(0);
    int result = 1;
    if (m_bStopRequested.exchange(false)) {
        m_strLastError = "stopped on request before the download command; nothing was written";
        m_bStopped = true;
        return 0;
    }

    static constexpr char kCommand[] = "DOWNLOAD";
    report[0] = 0x00;
    std::memcpy(&report[1], kCommand, 8);
    if (!m_HidDevice.Write(report.data(), length)) {
        m_strLastError = "writing the download command failed: " + m_HidDevice.GetLastError();
        return 0;
    }
    m_pSleeper->Pause(2);

    report.fill(0);
    for (std::size_t i = 0; i < kDataReports; ++i) {
        // Checked between whole reports only: a report is never cut.
        if (m_bStopRequested.exchange(false)) {
            // The counter tells the share written, for the caller to report.
            const auto written = static_cast<std::int32_t>(i * 10000 / kDataReports);
            m_nProgress.store(written);
            char percent[16];
            std::snprintf(percent, sizeof percent, "%.2f", written / 100.0);
            m_strLastError = "stopped on request: " + std::to_string(i) + " of " + std::to_string(kDataReports) +
                             " data reports written (" + percent + " %)";
            m_bStopped = true;
            return 0;
        }
        std::memcpy(&report[1], m_pImage.get() + i * kBytesPerReport, kBytesPerReport);
        if (!m_HidDevice.Write(report.data(), length)) {
            m_strLastError = "writing data report " + std::to_string(i) + " of " +
                             std::to_string(kDataReports) + " failed: " + m_HidDevice.GetLastError();
            result = 0;
            break;
        }
        m_nProgress.store(static_cast<std::int32_t>((static_cast<std::uint32_t>(i) * 80000u) >> 14));
        m_pSleeper->Pause(i == 0 ? 200 : 10);
    }
    m_nProgress.store(10000);
    return result;
}
