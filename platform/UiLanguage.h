#pragma once
// The system's side of the language choice. Implemented in platform/posix
// and platform/win32.

#include <string>
#include <string_view>

namespace kq308 {

// The user's UI language as a tag ("zh_CN", "de_DE"); empty where the system
// has no such setting and the environment decides (POSIX: gettext's rules).
std::string SystemUiLanguage();

// The program's narrow texts in the system's encoding: on Windows the ANSI
// code page (or, for console output, the console's), on POSIX unchanged.
// Characters the code page lacks become '?'.
std::string Utf8ToNarrow(std::string_view utf8);
std::string Utf8ToConsole(std::string_view utf8);

}  // namespace kq308
