// For scripts/win-screenshots: starts KQ308Updater.exe, brings it into the
// state to photograph (idle, system menu open, About box open), prints
// "ready", waits for a line on stdin, then ends the program through its Exit.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Drives another process from outside through its windows alone. main starts the program, polls
// for its dialog by process and caption, posts the message for the wanted state, and then hands
// control to the calling script through "ready" on stdout and a line on stdin. Afterwards it
// closes what it opened, innermost first, and kills the process if it does not end. It returns 2
// for missing arguments, 1 when the program or its dialog does not appear, and 0 otherwise.
HWND FindOwnDialog(DWORD pid, const char* caption) {
    struct Search {
        DWORD pid;
        const char* caption;
        HWND found;
    } search{pid, caption, nullptr};
    // EnumWindows takes a plain function pointer, so the lambda captures nothing and gets its
    // state through the LPARAM. Returning FALSE ends the walk at the first match.
    EnumWindows(
        [](HWND h, LPARAM l) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            DWORD windowPid = 0;
            GetWindowThreadProcessId(h, &windowPid);
            char text[256] = {};
            GetWindowTextA(h, text, sizeof text);
            if (windowPid != s->pid || !IsWindowVisible(h) || std::strcmp(text, s->caption) != 0) return TRUE;
            s->found = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Polls 500 times at 20 ms, so it gives up with null after about ten seconds.
HWND WaitForDialog(DWORD pid, const char* caption) {
    for (int i = 0; i < 500; ++i) {
        if (HWND h = FindOwnDialog(pid, caption)) return h;
        Sleep(20);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KQ308Updater.exe idle|sysmenu|about\n", argv[0]);
        return 2;
    }
    std::string exe = argv[1];
    // Wine maps drive Z: to the Unix root, so /tmp/a.exe becomes Z:/tmp/a.exe.
    if (!exe.empty() && exe[0] == '/') exe = "Z:" + exe;
    const std::string mode = argv[2];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string command = "\"" + exe + "\"";
    if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "cannot start %s\n", exe.c_str());
        return 1;
    }
    HWND dialog = WaitForDialog(process.dwProcessId, "Download 16k 0e8f/310d 8bytes");
    if (!dialog) {
        std::fprintf(stderr, "no dialog\n");
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    HWND about = nullptr;
    if (mode == "sysmenu") {
        // Alt+Space as the system sends it. Under Wine without a window
        // manager the first one only activates the inactive window.
        for (int i = 0; i < 2; ++i) {
            // Posted, not sent: the menu runs its own message loop, and a sent message would block
            // here until the menu closed.
            PostMessageA(dialog, WM_SYSCOMMAND, SC_KEYMENU, ' ');
            Sleep(1500);
        }
    } else if (mode == "about") {
        PostMessageA(dialog, WM_SYSCOMMAND, 0x0010, 0);
        about = WaitForDialog(process.dwProcessId, "About Tarvik");
    }
    Sleep(500);
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush the script would wait for "ready" while
    // this program waits for its line.
    std::fflush(stdout);
    char line[16];
    std::fgets(line, sizeof line, stdin);
    // The About box goes first because a modal dialog keeps its owner disabled while it is open.
    if (about) PostMessageA(about, WM_COMMAND, IDCANCEL, 0);
    if (mode == "sysmenu") PostMessageA(dialog, WM_CANCELMODE, 0, 0);
    Sleep(300);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
