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

// Consoles before Windows 10 refuse the flag (SetConsoleMode fails): then the
// sequences would show as text, so the caller is told to write plain lines.
CTerminalSequences::CTerminalSequences() {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return;
    m_nOldMode = mode;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
        m_bActive = true;  // on already (Windows Terminal): left as it is
        return;
    }
    if (!SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
    // Some consoles take the flag without error and drop it: ask again.
    DWORD now = 0;
    if (GetConsoleMode(handle, &now) && (now & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) m_bActive = true;
    m_bRestore = true;
}

CTerminalSequences::~CTerminalSequences() {
    if (!m_bRestore) return;
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) SetConsoleMode(handle, m_nOldMode);
}
}  // namespace kq308
