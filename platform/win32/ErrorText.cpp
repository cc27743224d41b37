/*
 * Turns a system error code into text without its trailing period and line break, or into the bare
 * number.
 */
#include "platform/win32/ErrorText.h"

#include <windows.h>

#include <cstdio>

namespace kq308::win32 {

std::string ErrorText(unsigned long code) {
    char buffer[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer, nullptr);
    // Trims from the end: "Access is denied.\r\n" becomes "Access is denied".
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' ' || buffer[n - 1] == '.'))
        buffer[--n] = '\0';
    if (n == 0) std::snprintf(buffer, sizeof buffer, "system error %lu", code);
    return buffer;
}

}  // namespace kq308::win32
