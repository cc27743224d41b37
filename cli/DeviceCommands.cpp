// kq308 list and kq308 download: the device commands.
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "device/DebugText.h"
#include "device/HidBackend.h"
#include "device/Sleeper.h"
#include "device/SupportedDevices.h"
#include "platform/Terminal.h"
#include "device/virtual/VirtualHidBackend.h"
#include "image/Downloader.h"
#include "platform/FileIo.h"

namespace kq308::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFFu);
    return text;
}

const SupportedDevice* FindSupported(std::uint16_t vendorId, std::uint16_t productId) {
    for (const SupportedDevice& device : SupportedDevices())
        if (device.vendorId == vendorId && device.productId == productId) return &device;
    return nullptr;
}

std::string SupportedIdList() {
    std::string list;
    for (const SupportedDevice& device : SupportedDevices()) {
        if (!list.empty()) list += ", ";
        list += Hex4(device.vendorId) + ":" + Hex4(device.productId);
    }
    return list;
}

void Error(const std::string& message) {
    std::fprintf(stderr, "kq308: %s\n", message.c_str());
}

// Virtual devices when asked for (--simulate or KQ308_VIRTUAL_DEVICE), else
// the platform's. A bad device list is an error: it never falls back to hardware.
struct BackendChoice {
    std::unique_ptr<CVirtualHidBackend> virtualBackend;
    IHidBackend* backend = nullptr;
};

bool ChooseBackend(bool simulate, BackendChoice& choice) {
    std::string error;
    if (!VirtualHidBackendFromEnvironment(choice.virtualBackend, error)) {
        if (!simulate) {
            choice.backend = &DefaultHidBackend();
            return true;
        }
        choice.virtualBackend = CreateVirtualHidBackend("primary", error);
    }
    if (!choice.virtualBackend) {
        Error("KQ308_VIRTUAL_DEVICE: " + error);
        return false;
    }
    choice.backend = choice.virtualBackend.get();
    return true;
}

}  // namespace

int RunList(bool json, bool verbose) {
    if (verbose) SetDebugTextsToStderr(true);
    BackendChoice choice;
    if (!ChooseBackend(false, choice)) return kExitUsage;

    struct Entry {
        HidInterfaceInfo info;
        bool primary = false;
        std::string openError;
    };
    std::vector<Entry> entries;
    for (std::uint32_t index = 0;; ++index) {
        HidInterfaceInfo info;
        if (choice.backend->Describe(index, info) != HidEnumStatus::Found) break;
        const SupportedDevice* supported = FindSupported(info.attributes.vendorId, info.attributes.productId);
        if (!supported) continue;
        Entry entry{info, supported->primary, {}};
        // Opened and closed at once, only to tell whether a download could use it.
        if (!choice.backend->Open(info.path, entry.openError) && entry.openError.empty())
            entry.openError = "cannot be opened";
        entries.push_back(std::move(entry));
    }

    if (json) {
        std::string out = "{\"devices\":[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (i) out += ",";
            out += "{\"path\":" + JsonString(e.info.path) + ",\"vendor_id\":\"" + Hex4(e.info.attributes.vendorId) +
                   "\",\"product_id\":\"" + Hex4(e.info.attributes.productId) + "\",\"kind\":\"" +
                   (e.primary ? "primary" : "legacy") +
                   "\",\"output_report_length\":" + std::to_string(e.info.caps.outputReportLength) +
                   ",\"input_report_length\":" + std::to_string(e.info.caps.inputReportLength) +
                   ",\"openable\":" + (e.openError.empty() ? "true" : "false") +
                   ",\"error\":" + (e.openError.empty() ? std::string("null") : JsonString(e.openError)) + "}";
        }
        out += "]}";
        std::printf("%s\n", out.c_str());
    } else {
        for (const Entry& e : entries) {
            std::printf("%s  %s:%s  %s  output report length %u%s%s\n", e.info.path.c_str(),
                        Hex4(e.info.attributes.vendorId).c_str(), Hex4(e.info.attributes.productId).c_str(),
                        e.primary ? "primary" : "legacy ", static_cast<unsigned>(e.info.caps.outputReportLength),
                        e.openError.empty() ? "" : "  cannot be opened: ", e.openError.c_str());
        }
    }
    std::fflush(stdout);
    if (entries.empty()) {
        Error("no supported device found (looked for " + SupportedIdList() + ")");
        return kExitNoDevice;
    }
    return kExitOk;
}

namespace {

// How the download tells what happens: a bar on a terminal, plain lines
// otherwise, JSON lines with --json.
class CReporter {
public:
    explicit CReporter(bool json) : m_bJson(json), m_bTerminal(!json && StdoutIsTerminal()) {}

    void Device(const CDownloader& downloader) {
        const CHidDevice& device = downloader.GetHidDevice();
        m_strPath = device.GetDevicePath();
        const auto& a = device.GetAttributes();
        const char* kind = downloader.IsPrimaryDevice() ? "primary" : "legacy";
        if (m_bJson) {
            Line("{\"event\":\"device\",\"path\":" + JsonString(m_strPath) + ",\"vendor_id\":\"" + Hex4(a.vendorId) +
                 "\",\"product_id\":\"" + Hex4(a.productId) + "\",\"kind\":\"" + kind +
                 "\",\"output_report_length\":" + std::to_string(device.GetOutputReportLength()) + "}");
        } else {
            Line("Device: " + m_strPath + " (" + Hex4(a.vendorId) + ":" + Hex4(a.productId) + ", " + kind +
                 ", output report length " + std::to_string(device.GetOutputReportLength()) + ")");
        }
    }

    void Image(const std::string& file, int checksum) {
        char sum[8];
        std::snprintf(sum, sizeof sum, "%04X", static_cast<unsigned>(checksum));
        if (m_bJson)
            Line("{\"event\":\"image\",\"file\":" + JsonString(file) + ",\"checksum\":\"" + sum + "\"}");
        else
            Line("Image: " + file + ", checksum " + sum);
    }

    void Waiting(double seconds) {
        if (m_bJson) {
            Line("{\"event\":\"waiting\",\"seconds\":" + std::to_string(seconds) + "}");
        } else {
            char text[96];
            std::snprintf(text, sizeof text, "Waiting up to %.1f s for a device...", seconds);
            Line(text);
        }
    }

    void Progress(int value) {
        if (m_bJson) {
            if (m_nLastShown >= 0 && value / 100 == m_nLastShown / 100) return;
            char text[96];
            std::snprintf(text, sizeof text, "{\"event\":\"progress\",\"progress\":%d,\"percent\":%.2f}", value,
                          value / 100.0);
            Line(text);
        } else if (m_bTerminal) {
            if (value == m_nLastShown) return;
            constexpr int kWidth = 40;
            const int filled = value * kWidth / 10000;
            std::string bar = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
            char percent[16];
            std::snprintf(percent, sizeof percent, "%6.2f %%", value / 100.0);
            std::printf("%s%s", bar.c_str(), percent);
            std::fflush(stdout);
            m_bBarOpen = true;
        } else {
            if (m_nLastShown >= 0 && value / 1000 == m_nLastShown / 1000) return;
            Line("Progress: " + std::to_string(value / 100) + "%");
        }
        m_nLastShown = value;
    }

    // extraJson: further members of the result object, each with a leading comma.
    void Success(double seconds, const std::string& extra, const std::string& extraJson) {
        EndBar();
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", seconds);
        if (m_bJson)
            Line("{\"event\":\"result\",\"ok\":true,\"exit_code\":0,\"path\":" + JsonString(m_strPath) +
                 ",\"seconds\":" + text + extraJson + "}");
        else
            Line("Download successful: 16384 bytes to " + m_strPath + " in " + text + " s" + extra);
    }

    // One line on stderr always; with --json also a result line on stdout.
    void Failure(int exitCode, const std::string& message) {
        EndBar();
        Error(message);
        if (m_bJson)
            Line("{\"event\":\"result\",\"ok\":false,\"exit_code\":" + std::to_string(exitCode) +
                 ",\"path\":" + (m_strPath.empty() ? std::string("null") : JsonString(m_strPath)) +
                 ",\"error\":" + JsonString(message) + "}");
    }

    void Note(const std::string& text) {
        if (!m_bJson) Line(text);
    }

private:
    void Line(const std::string& text) {
        EndBar();
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
    void EndBar() {
        if (!m_bBarOpen) return;
        m_bBarOpen = false;
        std::printf("\n");
        std::fflush(stdout);
    }

    bool m_bJson;
    bool m_bTerminal;
    bool m_bBarOpen = false;
    int m_nLastShown = -1;
    std::string m_strPath;
};

}  // namespace

int RunDownload(const DownloadOptions& options) {
    if (options.verbose) SetDebugTextsToStderr(true);
    BackendChoice choice;
    if (!ChooseBackend(options.simulate, choice)) return kExitUsage;

    CReporter reporter(options.json);
    CDownloader downloader(*choice.backend, DefaultSleeper());
    if (int rc = LoadImage(downloader, options.source); rc != kExitOk) return rc;
    reporter.Image(options.source.file, downloader.GetChecksum());

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(options.waitSeconds));
    bool announced = false;
    for (;;) {
        downloader.DetectDevice();
        if (downloader.IsDeviceOpen() || Clock::now() >= deadline) break;
        if (!announced) {
            reporter.Waiting(options.waitSeconds);
            announced = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!downloader.IsDeviceOpen()) {
        std::string message = "no supported device found (looked for " + SupportedIdList() + ")";
        // A matching device that could not be opened says why (permissions).
        if (!downloader.GetLastError().empty()) message = downloader.GetLastError();
        reporter.Failure(kExitNoDevice, message);
        return kExitNoDevice;
    }
    reporter.Device(downloader);

    const auto start = Clock::now();
    std::future<int> transfer = std::async(std::launch::async, [&downloader] { return downloader.Download(); });
    if (downloader.IsPrimaryDevice()) {
        while (transfer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            reporter.Progress(downloader.GetProgress());
    }
    const int result = transfer.get();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result) reporter.Progress(downloader.GetProgress());

    std::string verdict;
    std::string verdictJson;
    bool modelFailed = false;
    if (choice.virtualBackend) {
        const std::string path = downloader.GetHidDevice().GetDevicePath();
        for (std::size_t i = 0; i < choice.virtualBackend->DeviceCount(); ++i) {
            if (choice.virtualBackend->Path(i) != path) continue;
            const CProtocolModel model = choice.virtualBackend->Model(i);
            verdict = model.Summary();
            char checksum[8];
            std::snprintf(checksum, sizeof checksum, "%04X", static_cast<unsigned>(model.Checksum()));
            verdictJson = std::string(",\"virtual_device\":{\"complete\":") + (model.IsComplete() ? "true" : "false") +
                          ",\"checksum\":\"" + checksum + "\",\"violations\":" + std::to_string(model.ViolationCount()) +
                          "}";
            modelFailed = result && !model.Passed();
            if (!options.simulateOut.empty()) {
                std::string error;
                if (!WriteFileAtomically(options.simulateOut.c_str(), model.Image().data(), model.Image().size(),
                                         error)) {
                    reporter.Failure(kExitBadInput, error);
                    return kExitBadInput;
                }
            }
        }
    }

    if (!result) {
        const CHidDevice& device = downloader.GetHidDevice();
        const std::string ids =
            Hex4(device.GetAttributes().vendorId) + ":" + Hex4(device.GetAttributes().productId);
        std::string message;
        if (!downloader.IsPrimaryDevice()) {
            message = std::string(device.GetDevicePath()) + " (" + ids +
                      ") is a legacy device, which does not take this image; nothing was written";
            if (!downloader.GetPassedOverReason().empty())
                message += "; a device probed before it was passed over: " + downloader.GetPassedOverReason();
        } else {
            message = "download to " + std::string(device.GetDevicePath()) + " failed: " +
                      (downloader.GetLastError().empty() ? "unknown error" : downloader.GetLastError());
        }
        reporter.Failure(kExitTransferFailed, message);
        return kExitTransferFailed;
    }
    if (modelFailed) {
        reporter.Failure(kExitTransferFailed, "the virtual device saw a protocol violation: " + verdict);
        return kExitTransferFailed;
    }
    downloader.CloseDevice();
    reporter.Success(seconds, verdict.empty() ? "" : " (virtual device: " + verdict + ")", verdictJson);
    return kExitOk;
}

}  // namespace kq308::cli
