#pragma once
// The languages of the page's menu, each named in itself.

#include <span>
#include <string_view>

namespace kq308::web {

struct PageLanguage {
    std::string_view code;  // "en", or a catalogue's code ("de", "zh_CN")
    std::string_view name;  // "English", "Deutsch", "简体中文"
};

// English first, then every compiled catalogue that has a name here.
std::span<const PageLanguage> PageLanguages();

}  // namespace kq308::web
