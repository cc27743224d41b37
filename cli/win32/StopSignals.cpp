// Stop signals on Windows: the console control handler. It runs on a thread of
// its own, so it may write and end the process; it still only touches atomics
// and prepared bytes, as the POSIX handler does.
#include "cli/StopSignals.h"

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "cli/StopState.h"

namespace kq308::cli {
namespace {

// Ctrl-C and Ctrl-Break end with 130 like SIGINT; closing the console is the
// hang-up of Windows: 129 like SIGHUP.
constexpr flash::StopCause kStopSignals[] = {{"Ctrl-C", 130}, {"Ctrl-Break", 130}, {"console close", 129}};

std::atomic<int> g_exitCode{-1};
HANDLE g_released = nullptr;  // manual-reset event, set by ReleaseStopHandlers

void WriteAll(DWORD which, const char* data, std::size_t size) {
    HANDLE handle = GetStdHandle(which);
    auto length = static_cast<DWORD>(size);  // a prepared line: at most a few KB
    while (length > 0 && handle && handle != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (!WriteFile(handle, data, length, &written, nullptr) || written == 0) return;
        data += written;
        length -= written;
    }
}

// As _exit on POSIX: no library cleanup, which could wait for a lock that the
// interrupted main thread holds (stdout's, say). Our lines are written already.
[[noreturn]] void EndNow(int exitCode) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    ExitProcess(static_cast<UINT>(exitCode));
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    int slot;
    switch (event) {
    case CTRL_C_EVENT:
        slot = 0;
        break;
    case CTRL_BREAK_EVENT:
        slot = 1;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        slot = 2;
        break;
    default:
        return FALSE;
    }
    TakeStopSignal(slot);
    if (slot == 2) {
        // Windows ends the process when this handler returns (or after its
        // time-out), so a closed console cannot let the transfer run on: it
        // counts as a second signal, which stops it after the current report,
        // and the handler holds the process until the result has been told.
        TakeStopSignal(slot);
        if (g_released) WaitForSingleObject(g_released, 4500);
        const int code = g_exitCode.load();
        EndNow(code >= 0 ? code : kStopSignals[slot].exitCode);
    }
    return TRUE;
}

}  // namespace

std::span<const flash::StopCause> PlatformStopSignals() {
    return kStopSignals;
}

void WriteStopLinesAndEnd(const PreparedStopLines& lines, int exitCode) {
    WriteAll(STD_OUTPUT_HANDLE, lines.out, lines.outLength);
    WriteAll(STD_ERROR_HANDLE, lines.err, lines.errLength);
    EndNow(exitCode);
}

void IgnoreOutputSignals() {}

void InstallStopHandlers() {
    // No SIGPIPE or SIGXFSZ on Windows: a closed pipe fails the write.
    g_released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void ReleaseStopHandlers(int exitCode) {
    g_exitCode.store(exitCode);
    if (g_released) SetEvent(g_released);
}

}  // namespace kq308::cli
