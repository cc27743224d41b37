// The engine's sentences in the user's language. The image and device layers
// word their failures in English, which kq308's records and JSON keep; the
// page shows the same failures in its language by matching the English
// against the shapes below (each exactly as those layers build it).
#include "web/src/PageWords.h"

#include <optional>
#include <string_view>
#include <vector>

#include "res/i18n/Tr.h"
#include "web/src/PageTexts.h"

namespace kq308::web {
namespace {
using i18n::TrNoop;

// TRANSLATORS: the failures below come from the device and file layers; the
// placeholders hold numbers, hex values, file lines or the browser's own message.
const char* const kShapes[] = {
    // device/SupportedDevices.cpp
    TrNoop("%1$s (%2$s) is a legacy device, which does not take this image; nothing was written"),
    // flash/ReleaseDevices.cpp
    TrNoop("%1$s (%2$s) is not a device that release %3$s is for (it is for %4$s); nothing was written"),
    // device/Transfer.cpp
    TrNoop("the device's output report length (%1$s bytes) is outside 9 to 65; nothing was written"),
    TrNoop("writing the download command failed: %1$s"),
    TrNoop("writing data report %1$s of %2$s failed: %3$s"),
    // device/HidDevice.cpp and the browser's side (web/src/WebHidBackend.cpp)
    TrNoop("no device is open"),
    TrNoop("the browser could not open the device: %1$s"),
    TrNoop("the device is no longer there"),
    TrNoop("the device is not open"),
    TrNoop("the device did not take the report within %1$s seconds"),
    // device/linux/UdevRuleHint.cpp, as the page asks for it
    TrNoop("install the udev rule: %1$s (then replug the device)"),
    // image/IntelHex.cpp
    TrNoop("line %1$s: %2$s"),
    TrNoop("not a record: begins with %1$s instead of ':'"),
    TrNoop("character %1$s"),
    TrNoop("%1$s at column %2$s is not a hex digit"),
    TrNoop("record is too short: %1$s of at least 11 characters"),
    TrNoop("record has %1$s characters, expected %2$s for its byte count %3$s"),
    TrNoop("record checksum is %1$s, expected %2$s"),
    TrNoop("data at %1$s to %2$s lies outside the image (0x0000 to 0x3FFF)"),
    TrNoop("no data records before the end-of-file record; the image would be all 0xFF"),
    TrNoop("extended address record has %1$s data bytes, expected 2"),
    TrNoop("unknown record type %1$s"),
    TrNoop("no end-of-file record within the first %1$s; an Intel HEX file of a 16 KB image is far smaller"),
    TrNoop("file is empty: an Intel HEX file ends with an end-of-file record (:00000001FF)"),
    TrNoop("file ends without an end-of-file record (:00000001FF); it may be truncated"),
    // image/ReleaseFile.cpp
    TrNoop("its size is %1$s bytes, not the manifest's %2$s"),
    TrNoop("its SHA-256 is %1$s, not the manifest's %2$s"),
    TrNoop("it does not load as Intel HEX: %1$s"),
    TrNoop("it does not load as a raw image: %1$s"),
    TrNoop("its image's checksum is %1$s, not the manifest's %2$s"),
};

// %N$s at pattern[i]: N, and the directive's length in len.
std::optional<std::size_t> Placeholder(std::string_view pattern, std::size_t i, std::size_t& len) {
    if (pattern[i] != '%') return std::nullopt;
    std::size_t j = i + 1;
    std::size_t n = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') n = n * 10 + (pattern[j++] - '0');
    if (n == 0 || pattern.substr(j, 2) != "$s") return std::nullopt;
    len = j + 2 - i;
    return n;
}

// Whether text[pos..] matches pattern[at..], filling args; a placeholder takes
// at least one character, the shortest that lets the rest match.
bool Match(std::string_view pattern, std::size_t at, std::string_view text, std::size_t pos,
           std::vector<std::string>& args) {
    if (at == pattern.size()) return pos == text.size();
    std::size_t len = 0;
    const auto n = Placeholder(pattern, at, len);
    if (!n) return pos < text.size() && text[pos] == pattern[at] && Match(pattern, at + 1, text, pos + 1, args);
    if (args.size() < *n) args.resize(*n);
    for (std::size_t end = pos + 1; end <= text.size(); ++end) {
        args[*n - 1] = std::string(text.substr(pos, end - pos));
        if (Match(pattern, at + len, text, end, args)) return true;
    }
    return false;
}

std::string Fill(std::string_view pattern, const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        std::size_t len = 0;
        if (const auto n = Placeholder(pattern, i, len); n && *n <= args.size()) {
            out += args[*n - 1];
            i += len - 1;
        } else if (pattern.substr(i, 2) == "%%") {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace

std::string SayEngine(const std::string& english) {
    for (const char* shape : kShapes) {
        std::vector<std::string> args;
        if (!Match(shape, 0, english, 0, args)) continue;
        for (std::string& arg : args) arg = SayEngine(arg);
        return Fill(i18n::Tr(shape), args);
    }
    return english;
}

nlohmann::ordered_json InEveryLanguage(const std::function<std::string()>& make) {
    const std::string before(i18n::CurrentLanguage());
    nlohmann::ordered_json words = nlohmann::ordered_json::object();
    for (const PageLanguage& language : PageLanguages()) {
        i18n::SetLanguage(language.code);
        words[language.code] = make();
    }
    i18n::SetLanguage(before.empty() ? "C" : before);
    return words;
}

}  // namespace kq308::web
