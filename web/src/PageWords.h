#pragma once
// The page's words in every language it offers: its own texts, and the
// English sentences the image and device layers make (which stay English in
// the session log) re-worded for the user.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace kq308::web {

// An English sentence of the engine in the current language: known shapes
// are matched and their parts re-worded in turn; anything else (a browser's
// own message, a file name) stays as it is.
std::string SayEngine(const std::string& english);

// {"en": ..., "de": ..., ...}: what make() says under each language of the
// page's menu. The current language is the same afterwards.
nlohmann::ordered_json InEveryLanguage(const std::function<std::string()>& make);

}  // namespace kq308::web
