#pragma once
// The shape of the compiled catalogues (written by res/i18n/po2cpp.py).

#include <cstdint>
#include <span>
#include <string_view>

namespace kq308::i18n::detail {

struct Entry {
    const char* key;      // msgid, or context '\x04' msgid as gettext keys them
    std::uint16_t first;  // index of the first form in Catalogue::forms
    std::uint16_t count;  // 1, or the language's number of plural forms
};

struct Catalogue {
    std::string_view code;                     // "de", "zh_CN"
    std::span<const Entry> entries;            // sorted by key (strcmp)
    std::span<const char* const> forms;        // the translations
    unsigned long (*plural)(unsigned long n);  // the Plural-Forms expression
};

// Every compiled catalogue, sorted by code.
std::span<const Catalogue> Catalogues();

}  // namespace kq308::i18n::detail
