#include "platform/Terminal.h"

#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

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

namespace {
// Whether the console obeys the sequences: a colour reset moves no cursor when
// obeyed, and is printed as text otherwise, which is then blanked again.
// Wine's windowed console takes the mode but prints every sequence.
bool ObeysSequences(HANDLE handle) {
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!GetConsoleScreenBufferInfo(handle, &before)) return false;
    static constexpr char kProbe[] = "\x1b[0m";
    DWORD written = 0;
    if (!WriteConsoleA(handle, kProbe, sizeof kProbe - 1, &written, nullptr)) return false;
    CONSOLE_SCREEN_BUFFER_INFO after{};
    if (!GetConsoleScreenBufferInfo(handle, &after)) return false;
    if (after.dwCursorPosition.X == before.dwCursorPosition.X && after.dwCursorPosition.Y == before.dwCursorPosition.Y)
        return true;
    DWORD blanked = 0;
    FillConsoleOutputCharacterA(handle, ' ', sizeof kProbe - 1, before.dwCursorPosition, &blanked);
    SetConsoleCursorPosition(handle, before.dwCursorPosition);
    return false;
}
}  // namespace

// Consoles before Windows 10 refuse the mode (SetConsoleMode fails); then, or
// when the console prints the sequences anyway, the caller writes plain lines.
TerminalSequences::TerminalSequences() {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
    m_oldMode = mode;
    if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        if (!SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
        m_restore = true;
    }
    m_active = ObeysSequences(handle);
}

TerminalSequences::~TerminalSequences() {
    if (!m_restore) return;
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) SetConsoleMode(handle, m_oldMode);
}
}  // namespace kq308
