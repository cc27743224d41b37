#include "platform/Terminal.h"

#include <windows.h>

namespace kq308 {
namespace {
// A console answers GetConsoleMode; the NUL device, which _isatty takes for a
// terminal, does not.
bool IsConsole(DWORD which) {
    DWORD mode = 0;
    HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
}  // namespace

bool StdoutIsTerminal() {
    return IsConsole(STD_OUTPUT_HANDLE);
}
bool StderrIsTerminal() {
    return IsConsole(STD_ERROR_HANDLE);
}
}  // namespace kq308
