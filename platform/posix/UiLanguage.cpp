/*
 * Reports no language setting and copies text byte for byte, without validating it.
 */
#include "platform/UiLanguage.h"

namespace kq308 {

std::string SystemUiLanguage() {
    return {};
}

std::string Utf8ToNarrow(std::string_view utf8) {
    return std::string(utf8);
}

std::string Utf8ToConsole(std::string_view utf8) {
    return std::string(utf8);
}

}  // namespace kq308
