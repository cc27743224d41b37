// What the page calls: the desktop's image loaders, detection and transfer,
// over WebHID and the browser's timers. Each call answers with one JSON
// object; the page makes one call at a time (a call that waits suspends the
// module, and no other may enter it meanwhile).
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "device/HidBackend.h"
#include "device/HidDevice.h"
#include "device/Sleeper.h"
#include "device/SupportedDevices.h"
#include "device/Transfer.h"
#include "device/linux/UdevRuleHint.h"
#include "flash/Record.h"
#include "flash/ReleaseDevices.h"
#include "image/Image.h"
#include "image/ImageFile.h"
#include "image/ImageFileKind.h"
#include "image/IntelHex.h"
#include "image/Sha256.h"
#include "platform/SystemIdentity.h"
#include "platform/UtcTime.h"
#include "web/src/LoadedRelease.h"
#include "web/src/PageWords.h"
#include "web/src/UdevRuleText.h"
#include "web/src/WebHidBackend.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kDataReports = 2048;

struct LoadedImage {
    std::array<std::uint8_t, kq308::kImageSize> bytes{};
    std::string name;
    std::string checksum;
    std::string sha256;
};

// The image of the last file that loaded; none after a failed load, as the
// file the user chose last is then not the one in memory.
LoadedImage g_image;
bool g_imageReady = false;
// The release of the loaded image; no devices (any device) for a file.
kq308::flash::ReleaseTarget g_release;
CHidDevice g_device(kq308::DefaultHidBackend());
bool g_primary = false;
std::string g_answer;

const char* Answer(const Json& json) {
    g_answer = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return g_answer.c_str();
}

std::string Checksum(unsigned value) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04X", value & 0xFFFFu);
    return text.data();
}

// The desktop's refusal, its device left as a placeholder: the page fills in
// the device's name as untrusted text.
std::string Refusal() {
    return kq308::LegacyRefusal("%1$s", g_device.GetAttributes());
}

// An English failure of the engine in every language of the page.
Json Words(const std::string& english) {
    return kq308::web::InEveryLanguage([&] { return kq308::web::SayEngine(english); });
}

// kq308's refusal of a unit the loaded release is not for, the device left as
// a placeholder; empty when the release is for it (or the image is a file's).
std::string ReleaseRefusal(const kq308::HidAttributes& ids) {
    return kq308::flash::ReleaseDeviceRefusal("%1$s", ids, g_release);
}

Json DeviceFacts() {
    const kq308::HidAttributes& ids = g_device.GetAttributes();
    kq308::WebHidLayout layout;
    kq308::DescribeWebHidLayout(kq308::WebHidIndex(g_device.GetDevicePath()), layout);
    return Json{{"index", kq308::WebHidIndex(g_device.GetDevicePath())},
                {"path", g_device.GetDevicePath()},
                {"name", layout.productName},
                {"vendorId", kq308::Hex4(ids.vendorId)},
                {"productId", kq308::Hex4(ids.productId)},
                {"reportLength", g_device.GetOutputReportLength()},
                {"collections", layout.collections},
                {"reportIds", layout.outputReportIds}};
}

// What the transfer cannot use, found before anything is written: several
// collections, an output report with an id, a length the transfer refuses
// (asked of the transfer itself, stopped before its first write).
std::string LayoutProblem(const Json& facts) {
    if (facts["collections"].get<int>() > 1) return "collections";
    for (const Json& id : facts["reportIds"])
        if (id.get<int>() != 0) return "reportId";
    std::array<std::uint8_t, kq308::kImageSize> blank{};
    std::atomic<std::int32_t> progress{0};
    std::atomic<bool> stop{true};
    kq308::TransferRequest probe{blank, g_device, kq308::DefaultSleeper(), progress, &stop};
    std::string error;
    if (kq308::TransferImage(probe, error) == kq308::TransferOutcome::Failed)
        return facts["reportLength"].get<int>() == 0 ? "noOutputReport" : "reportLength";
    return {};
}

// One line of the session log: kq308's --log record, from the same builder.
std::string RecordLine(bool ok, const std::string& error, double seconds) {
    static long long sequence = 0;
    kq308::flash::RecordFacts facts;
    facts.time = kq308::UtcNow();
    facts.identity = {kq308::flash::NewRecordId(), kq308::HostName(), ++sequence};
    facts.device.path = g_device.GetDevicePath();
    facts.device.attributes = g_device.GetAttributes();
    facts.imageFile = g_image.name;
    facts.imageChecksum = static_cast<int>(std::strtoul(g_image.checksum.c_str(), nullptr, 16));
    facts.imageSha256 = g_image.sha256;
    facts.imageVersion = g_release.version;
    facts.ok = ok;
    facts.error = ok ? std::string() : error;
    facts.seconds = seconds;
    std::string line = kq308::flash::RecordLine(facts);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

}  // namespace

namespace kq308::web {

void SetLoadedRelease(const flash::ReleaseTarget& release) {
    g_release = release;
}

}  // namespace kq308::web

extern "C" {

// What the page needs from the desktop's tables: the supported devices in the
// order they are probed, and the udev rule with the device layer's hint.
EMSCRIPTEN_KEEPALIVE const char* kq308_info() {
    Json devices = Json::array();
    for (const kq308::SupportedDevice& device : kq308::SupportedDevices())
        devices.push_back(
            {{"vendorId", device.vendorId}, {"productId", device.productId}, {"primary", device.primary}});
    // The hint names the rule where it lies; the page offers it for saving
    // under its own name, so the hint names the saved file.
    mkdir("/kq308", 0700);
    chdir("/kq308");
    if (FILE* rule = std::fopen(kq308::kUdevRuleName, "wb")) {
        std::fputs(kq308::kUdevRuleText, rule);
        std::fclose(rule);
    }
    kq308::UdevRulePlaces places;
    places.sourceCopy = kq308::kUdevRuleName;
    return Answer(Json{{"devices", devices},
                       {"dataReports", kDataReports},
                       {"hexSniffLength", kq308::kHexSniffLength},
                       {"rawReadLimit", kq308::kImageSize + 1},
                       {"hexReadLimit", kq308::HexImport::kMaxFileSize + 1},
                       {"udevRuleName", kq308::kUdevRuleName},
                       {"udevRule", kq308::kUdevRuleText},
                       {"udevHint", kq308::UdevRuleHint(places)},
                       {"udevHintWords", Words(kq308::UdevRuleHint(places))}});
}

// head: the file's first bytes. Intel HEX by its name, or by its first line
// whatever its name, as the desktop decides.
EMSCRIPTEN_KEEPALIVE int kq308_is_hex(const char* name, const char* head, int size) {
    return kq308::IsIntelHexName(name) ||
           kq308::BeginsWithHexRecord(std::string_view(head, static_cast<std::size_t>(size)));
}

// data: the file's first bytes, as many as the loader reads (a raw image's
// 16384 and one more; a HEX file up to its limit and one more); fileSize: the
// whole file's. Errors name the file as kq308 does.
EMSCRIPTEN_KEEPALIVE const char* kq308_load(const char* name, const std::uint8_t* data, int size, double fileSize,
                                            int hex) {
    g_release = {};
    LoadedImage staging;
    staging.name = name;
    std::string note;
    const std::span<const std::uint8_t> bytes(data, static_cast<std::size_t>(size));
    if (hex) {
        staging.bytes.fill(0xFF);
        kq308::HexImport import(staging.bytes.data());
        auto result = import.Feed(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (result == kq308::HexImport::EResult::More) result = import.Finish();
        if (result == kq308::HexImport::EResult::Failed) {
            g_imageReady = false;
            return Answer(Json{{"ok", false},
                               {"error", staging.name + ": " + import.Error()},
                               {"words", kq308::web::InEveryLanguage([&] {
                                    return staging.name + ": " + kq308::web::SayEngine(import.Error());
                                })}});
        }
    } else {
        // Byte n of the file is byte n of the image; a shorter file leaves zeros.
        const std::size_t taken = std::min(bytes.size(), kq308::kImageSize);
        std::memcpy(staging.bytes.data(), bytes.data(), taken);
        if (fileSize == 0)
            note = "empty";
        else if (fileSize > static_cast<double>(kq308::kImageSize))
            note = "longer";
    }
    const kq308::ConstImageBytes image(staging.bytes.data(), kq308::kImageSize);
    staging.checksum = Checksum(kq308::ImageChecksum(image));
    staging.sha256 = kq308::Sha256Hex(image);
    g_image = staging;
    g_imageReady = true;
    return Answer(Json{{"ok", true},
                       {"name", g_image.name},
                       {"format", hex ? "hex" : "raw"},
                       {"hexName", kq308::IsIntelHexName(g_image.name)},
                       {"checksum", g_image.checksum},
                       {"sha256", g_image.sha256},
                       {"note", note}});
}

// Looks for a supported device among Module.hidDevices, as a download does,
// and checks that the transfer can use it; nothing is written.
EMSCRIPTEN_KEEPALIVE const char* kq308_connect() {
    const kq308::DetectResult detected = kq308::DetectSupportedDevice(g_device);
    if (!g_device.IsOpen())
        return Answer(Json{{"kind", "none"}, {"error", detected.error}, {"words", Words(detected.error)}});
    Json answer = DeviceFacts();
    g_primary = detected.primary;
    answer["kind"] = detected.primary ? "primary" : "legacy";
    if (detected.primary) answer["layout"] = LayoutProblem(answer);
    if (!detected.primary) {
        answer["refusal"] = Refusal();
        answer["refusalWords"] = Words(Refusal());
    }
    // Told at once, so that Download is not offered for it.
    if (detected.primary) {
        answer["releaseRefusal"] = ReleaseRefusal(g_device.GetAttributes());
        answer["releaseRefusalWords"] = Words(answer["releaseRefusal"].get<std::string>());
    }
    g_device.Close();
    return Answer(answer);
}

// Whether the loaded image's release is for a device of these ids, asked again
// when another image loads while a device is shown: {"releaseRefusal": ""} when
// it is (or the image is a file's), else kq308's refusal with %1$s for the name.
EMSCRIPTEN_KEEPALIVE const char* kq308_release_refusal(int vendorId, int productId) {
    kq308::HidAttributes ids;
    ids.vendorId = static_cast<std::uint16_t>(vendorId);
    ids.productId = static_cast<std::uint16_t>(productId);
    const std::string refusal = ReleaseRefusal(ids);
    return Answer(Json{{"releaseRefusal", refusal}, {"releaseRefusalWords", Words(refusal)}});
}

// The download: the device is looked for again (Module.hidDevices is the one
// the page shows), checked, and written. Answers with the outcome, the data
// reports the device took, and the session log's record.
EMSCRIPTEN_KEEPALIVE const char* kq308_download() {
    if (!g_imageReady) return Answer(Json{{"ok", false}, {"stage", "file"}});
    const kq308::DetectResult detected = kq308::DetectSupportedDevice(g_device);
    if (!g_device.IsOpen())
        return Answer(
            Json{{"ok", false}, {"stage", "open"}, {"error", detected.error}, {"words", Words(detected.error)}});
    const double started = emscripten_get_now();
    Json answer = DeviceFacts();
    const auto finish = [&](bool ok, const std::string& error, int written) {
        g_device.Close();
        answer["ok"] = ok;
        answer["written"] = written;
        if (!ok) {
            answer["error"] = error;
            answer["words"] = Words(error);
        }
        answer["record"] = RecordLine(ok, error, (emscripten_get_now() - started) / 1000.0);
        return Answer(answer);
    };
    if (!detected.primary) {
        answer["stage"] = "legacy";
        answer["refusal"] = Refusal();
        answer["refusalWords"] = Words(Refusal());
        return finish(false, kq308::LegacyRefusal(g_device.GetDevicePath(), g_device.GetAttributes()), 0);
    }
    // Whatever the page shows, nothing is written to a device the release is not for.
    if (const std::string refusal = ReleaseRefusal(g_device.GetAttributes()); !refusal.empty()) {
        answer["stage"] = "release";
        answer["releaseRefusal"] = refusal;
        answer["releaseRefusalWords"] = Words(refusal);
        return finish(false,
                      kq308::flash::ReleaseDeviceRefusal(g_device.GetDevicePath(), g_device.GetAttributes(), g_release),
                      0);
    }
    const std::string layout = LayoutProblem(answer);
    if (!layout.empty()) {
        answer["stage"] = "layout";
        answer["layout"] = layout;
        return finish(false, "the device's report layout does not fit the transfer; nothing was written", 0);
    }
    std::atomic<std::int32_t> progress{0};
    kq308::TransferRequest request{kq308::ConstImageBytes(g_image.bytes.data(), kq308::kImageSize), g_device,
                                   kq308::DefaultSleeper(), progress};
    std::string error;
    const int sentBefore = EM_ASM_INT({ return Module.kq308Sent || 0; });
    const bool ok = kq308::TransferImage(request, error) == kq308::TransferOutcome::Done;
    // What the device took, counted at the writes: the command, then data reports.
    const int sent = EM_ASM_INT({ return Module.kq308Sent || 0; }) - sentBefore;
    answer["stage"] = "transfer";
    return finish(ok, error, std::clamp(sent - 1, 0, kDataReports));
}

}  // extern "C"
