/*
 * Names the user's display language as a tag such as "de_DE" and turns UTF-8 text into the code
 * page that its reader expects. Both conversions share one helper that goes through UTF-16.
 */
#include "platform/UiLanguage.h"

#include <windows.h>

namespace kq308 {

namespace {
// Each step calls the API twice, first for the length and then to fill. Lengths are explicit, so
// no terminator is counted, and a failed measurement returns the UTF-8 unchanged.
std::string Convert(std::string_view utf8, UINT codePage) {
    if (utf8.empty()) return {};
    const int wideSize = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (wideSize <= 0) return std::string(utf8);
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideSize);
    const int size = WideCharToMultiByte(codePage, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string(utf8);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), wideSize, out.data(), size, nullptr, nullptr);
    return out;
}
}  // namespace

std::string SystemUiLanguage() {
    // The display language the user chose, not the formats' locale.
    const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    char language[16] = {};
    char country[16] = {};
    if (GetLocaleInfoA(lcid, LOCALE_SISO639LANGNAME, language, sizeof language) <= 0) return {};
    std::string tag = language;
    if (GetLocaleInfoA(lcid, LOCALE_SISO3166CTRYNAME, country, sizeof country) > 0 && country[0]) {
        tag += '_';
        tag += country;
    }
    return tag;
}

std::string Utf8ToNarrow(std::string_view utf8) {
    return Convert(utf8, CP_ACP);
}

std::string Utf8ToConsole(std::string_view utf8) {
    DWORD mode = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool console = out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
    // Redirected output is no console, so it gets the ANSI code page instead of the console's own.
    return Convert(utf8, console ? GetConsoleOutputCP() : CP_ACP);
}

}  // namespace kq308
