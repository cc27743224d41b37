// What the page calls: the same CDownloader as the desktop programs, over
// WebHID and the browser's timers. Each call answers with one JSON object.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "device/HidBackend.h"
#include "device/Sleeper.h"
#include "flash/Downloader.h"
#include "image/Sha256.h"
#include "web/src/WebHidBackend.h"

namespace {

// Counts the pauses, one after each report that was written: how many data
// reports went out when a transfer fails.
class CountingSleeper final : public kq308::ISleeper {
public:
    void Pause(unsigned milliseconds) override {
        ++m_pauses;
        kq308::SystemSleeper().Pause(milliseconds);
    }
    void Reset() { m_pauses = 0; }
    int DataReportsWritten() const { return m_pauses > 1 ? m_pauses - 1 : 0; }

private:
    int m_pauses = 0;
};

CountingSleeper g_sleeper;
CDownloader g_downloader(kq308::DefaultHidBackend(), g_sleeper);
bool g_transferring = false;
// The module suspends for one waiting call at a time (Asyncify): a Download may
// not start while Connect device waits for the device, nor the other way round.
bool g_connecting = false;
// A failed load keeps the image of an earlier file (as on the desktop), but the
// page writes nothing until a file loads: it is not the file the user chose last.
bool g_imageReady = false;
std::string g_answer;

class Json {
public:
    Json& Add(const char* key, const std::string& value) {
        Key(key);
        m_text += '"';
        for (unsigned char c : value) {
            if (c == '"' || c == '\\') {
                m_text += '\\';
                m_text += static_cast<char>(c);
            } else if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                m_text += escaped;
            } else {
                m_text += static_cast<char>(c);
            }
        }
        m_text += '"';
        return *this;
    }
    Json& Add(const char* key, const char* value) { return Add(key, std::string(value)); }
    Json& Add(const char* key, bool value) {
        Key(key);
        m_text += value ? "true" : "false";
        return *this;
    }
    Json& Add(const char* key, int value) {
        Key(key);
        m_text += std::to_string(value);
        return *this;
    }
    const char* Done() {
        g_answer = m_text + "}";
        return g_answer.c_str();
    }

private:
    void Key(const char* key) {
        m_text += m_text.size() > 1 ? ",\"" : "\"";
        m_text += key;
        m_text += "\":";
    }
    std::string m_text = "{";
};

std::string Hex4(unsigned value, const char* format = "%.4X") {
    char text[8];
    std::snprintf(text, sizeof text, format, value & 0xFFFFu);
    return text;
}

// The same rule as kq308's: .hex or .ihex, in any case, is Intel HEX.
bool IsHexName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "hex" || ext == "ihex";
}

// "Name (0E8F:310D)", as the page shows the device.
std::string DeviceName() {
    const CHidDevice& device = g_downloader.GetHidDevice();
    std::string name = kq308::WebHidProductName(device.GetDevicePath());
    const std::string ids =
        Hex4(device.GetAttributes().vendorId, "%.4x") + ":" + Hex4(device.GetAttributes().productId, "%.4x");
    return name.empty() ? ids : name + " (" + ids + ")";
}

std::string LegacyRefusal() {
    return DeviceName() + " is a legacy device, which does not take this image; nothing was written";
}

}  // namespace

extern "C" {

// The file is read by the desktop's own loaders, from the browser's in-memory
// file system, under the name the user chose, so errors name it as kq308 does.
EMSCRIPTEN_KEEPALIVE const char* kq308_load(const char* name, const std::uint8_t* data, int size) {
    Json json;
    if (g_transferring) return json.Add("ok", false).Add("error", "a download is running").Done();
    std::string file = name;
    if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos) file = "firmware";
    mkdir("/firmware", 0700);
    chdir("/firmware");
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        const bool written =
            size == 0 || std::fwrite(data, 1, static_cast<std::size_t>(size), out) == std::size_t(size);
        const bool closed = std::fclose(out) == 0;
        if (!written || !closed) return json.Add("ok", false).Add("error", "the browser's memory is full").Done();
    } else {
        return json.Add("ok", false).Add("error", "the browser's memory is full").Done();
    }
    const bool hex = IsHexName(file);
    const int loaded = hex ? g_downloader.LoadHexFile(file.c_str()) : g_downloader.LoadBinFile(file.c_str());
    unlink(file.c_str());
    g_imageReady = loaded != 0;
    if (!loaded) return json.Add("ok", false).Add("error", g_downloader.GetLastError()).Done();

    // The warnings kq308 prints for a raw file that is not 16384 bytes long.
    std::string note;
    if (!hex && g_downloader.WasLastFileEmpty())
        note = "the file is empty; the image is 16384 bytes of 0x00";
    else if (!hex && g_downloader.GetIgnoredByteCount() > 0)
        note = "longer than 16384 bytes; only the first 16384 bytes were taken, the rest was ignored";
    const std::span<const std::uint8_t> image(g_downloader.GetImage(), kq308::kImageSize);
    return json.Add("ok", true)
        .Add("format", hex ? "Intel HEX" : "raw image")
        .Add("checksum", Hex4(static_cast<unsigned>(g_downloader.GetChecksum())))
        .Add("sha256", kq308::Sha256Hex(image))
        .Add("note", note)
        .Done();
}

// Looks for a supported device among those the user granted, as a Download does.
EMSCRIPTEN_KEEPALIVE const char* kq308_connect() {
    Json json;
    if (g_transferring || g_connecting) return json.Add("kind", "busy").Done();
    g_connecting = true;
    g_downloader.DetectDevice();
    g_connecting = false;
    if (!g_downloader.IsDeviceOpen()) return json.Add("kind", "none").Add("error", g_downloader.GetLastError()).Done();
    const CHidDevice& device = g_downloader.GetHidDevice();
    json.Add("kind", g_downloader.IsPrimaryDevice() ? "primary" : "legacy")
        .Add("name", DeviceName())
        .Add("reportLength", device.GetOutputReportLength());
    if (!g_downloader.IsPrimaryDevice())
        json.Add("refusal", DeviceName() + " is a legacy device, which does not take this image");
    return json.Done();
}

EMSCRIPTEN_KEEPALIVE int kq308_progress() {
    return g_downloader.GetProgress();
}

// The download job: the checks with the desktop's messages, then the transfer.
EMSCRIPTEN_KEEPALIVE const char* kq308_download() {
    Json json;
    if (g_transferring || g_connecting)
        return json.Add("ok", false).Add("message", "a download or a device search is already running").Done();
    if (!g_imageReady) return json.Add("ok", false).Add("message", "You must select a file!").Done();
    g_transferring = true;
    g_downloader.DetectDevice();
    if (!g_downloader.IsDeviceOpen()) {
        g_transferring = false;
        std::string message = "Can't open device!";
        if (!g_downloader.GetLastError().empty()) message += " " + g_downloader.GetLastError();
        return json.Add("ok", false).Add("message", message).Add("written", 0).Done();
    }
    if (!g_downloader.IsPrimaryDevice()) {
        g_transferring = false;
        return json.Add("ok", false).Add("message", LegacyRefusal()).Add("written", 0).Done();
    }
    g_sleeper.Reset();
    const int result = g_downloader.Download();
    g_transferring = false;
    const int written = g_sleeper.DataReportsWritten();
    if (result) {
        g_downloader.CloseDevice();
        return json.Add("ok", true).Add("message", "Download successful!").Add("written", written).Done();
    }
    return json.Add("ok", false)
        .Add("message", "Download error! " + g_downloader.GetLastError())
        .Add("written", written)
        .Add("partial", written > 0)
        .Done();
}

}  // extern "C"
