// Drives KQ308Updater.exe from outside, as a user and an accessibility tool
// would: it starts the program, finds its windows and checks them through
// Win32 messages only. Expected values are written here from the program's
// documented layout, not read from the program's own tables.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_exe;  // KQ308Updater.exe, a Windows path

// The main dialog and the program's message boxes share one window class, so the tests tell them
// apart by these two captions.
constexpr const char* kMainCaption = "Download 16k 0e8f/310d 8bytes";
constexpr const char* kAppName = "KQ308Updater";
// Default limit of each WaitFor, 20 s; it is spent in full only when the awaited thing does not
// happen.
constexpr DWORD kWaitMs = 20000;

// ---- small helpers ----------------------------------------------------------

std::string WindowsPath(std::string path) {
    // Wine shows the Unix root as drive Z:, so "/tmp/a.bin" becomes "Z:\tmp\a.bin". A path that
    // begins with a drive letter only has its slashes turned.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string ClassOf(HWND h) {
    char name[256] = {};
    GetClassNameA(h, name, sizeof name);
    return name;
}

// The text of a window of another process: WM_GETTEXT is carried across.
std::string TextOf(HWND h) {
    char text[1024] = {};
    DWORD_PTR ignored = 0;
    // The time limit keeps a hung program from hanging the test. When the call gives up, text
    // still holds its zeros and the result is an empty string.
    SendMessageTimeoutA(h, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &ignored);
    return text;
}

std::string ToLower(std::string s) {
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // before the call.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Polls every 20 ms. The condition is tested before the clock, so it runs at least once even with
// a limit of 0, and it may run many times: it must be cheap and harmless to repeat.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = kWaitMs) {
    const ULONGLONG start = GetTickCount64();
    while (!condition()) {
        if (GetTickCount64() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

// The windows come in Z order, which for a dialog's untouched controls is the order of its
// template. Tests rely on that when they index the result. Deeper descendants would be listed too.
std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM l) CALLBACK -> BOOL {
            // A callback without captures can reach the vector only through the LPARAM.
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

// Top-level dialogs (class #32770) of a process, optionally with a caption.
HWND FindDialog(DWORD pid, const char* caption, HWND owner = nullptr) {
    // Carries the filters into the callback and the match out of it. A null caption or owner
    // matches any window.
    struct Search {
        DWORD pid;
        const char* caption;
        HWND owner;
        HWND found;
    } search{pid, caption, owner, nullptr};
    EnumWindows(
        [](HWND h, LPARAM l) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            DWORD windowPid = 0;
            GetWindowThreadProcessId(h, &windowPid);
            // Message boxes and the system's file dialog have class #32770 as well, so one search
            // serves all of them. Hidden windows are skipped, so a dialog is found only once it is
            // shown.
            if (windowPid != s->pid || !IsWindowVisible(h) || ClassOf(h) != "#32770") return TRUE;
            char text[256] = {};
            // For a window of another process this reads the stored caption without sending a
            // message, so the search does not block on a busy program.
            GetWindowTextA(h, text, sizeof text);
            if (s->caption && std::string(text) != s->caption) return TRUE;
            if (s->owner && GetWindow(h, GW_OWNER) != s->owner) return TRUE;
            s->found = h;
            // FALSE ends the enumeration, so the first match in Z order wins.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Gives null when no such dialog appears within the default limit; callers assert on that.
HWND WaitForDialog(DWORD pid, const char* caption, HWND owner = nullptr) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindDialog(pid, caption, owner)) != nullptr; });
    return found;
}

// A message box of the program: its text control and its visible buttons.
struct MessageBoxSeen {
    HWND hWnd = nullptr;
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    // Control IDs of the visible buttons, in child order, so a box with OK alone gives {IDOK}.
    std::vector<int> buttons;
};

// Waits for a box by caption alone and records its actual owner, so that a test can compare the
// owner and report a wrong one. With no box in time hWnd stays null and the other fields stay
// empty.
MessageBoxSeen WaitForMessageBox(DWORD pid, HWND owner) {
    MessageBoxSeen box;
    WaitFor([&] {
        box.hWnd = FindDialog(pid, kAppName);
        return box.hWnd != nullptr;
    });
    if (!box.hWnd) return box;
    box.owner = GetWindow(box.hWnd, GW_OWNER);
    char caption[256] = {};
    GetWindowTextA(box.hWnd, caption, sizeof caption);
    box.caption = caption;
    for (HWND child : ChildrenOf(box.hWnd)) {
        const std::string cls = ToLower(ClassOf(child));
        if (!IsWindowVisible(child)) continue;
        // An icon in a message box is a static control too, but has no text; skipping empty ones
        // leaves the message itself.
        if (cls == "static" && !TextOf(child).empty()) box.text = TextOf(child);
        if (cls == "button") box.buttons.push_back(GetDlgCtrlID(child));
    }
    (void)owner;
    return box;
}

// Posted, not sent: the handler may open a modal box, and a send would not return until that box
// had closed. The message carries the control's handle, as a real click does.
void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Posted to a control's queue, so the program's own dialog loop sees the key and turns Enter or
// Escape into the matching command. The key-up value has the "was down" and "being released" bits
// set, with a repeat count of 1.
void PressKey(HWND target, UINT key) {
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

// A job's thread ends just after its last box has gone, and until then the
// dialog refuses Exit and a new Download (either would pull the dialog from
// under the job). After a job a test gives such a command again until it takes
// effect; a refused one changes nothing.
bool UntilItTakes(const std::function<void()>& command, const std::function<bool()>& effect) {
    // Each round gives the command once and watches up to 500 ms for its effect; rounds repeat
    // until the outer 20 s have passed.
    return WaitFor([&] {
        command();
        return WaitFor(effect, 500);
    });
}

// GetFocus answers only for the calling thread's own input queue, so the focus is read through the
// thread that owns the window. Null when that thread cannot be queried.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

// ---- dialog units -----------------------------------------------------------

// Pixels of dialog-unit rectangles for a dialog with the main dialog's font,
// measured on a reference dialog of our own (MapDialogRect answers only for a
// dialog of the calling process).
class DialogUnits {
public:
    // Writes an extended dialog template into memory word by word. The fields have a fixed order
    // and no names, so one word too many or too few shifts everything after it. Size and weight
    // must match the dialog under test, as the units derive from its font.
    DialogUnits(WORD pointSize, WORD weight, BYTE charset, const wchar_t* face) {
        std::vector<WORD> t;
        // The low word goes first, as a little-endian DWORD lies in memory.
        auto dword = [&](DWORD v) {
            t.push_back(LOWORD(v));
            t.push_back(HIWORD(v));
        };
        t.push_back(1);
        t.push_back(0xFFFF);
        dword(0);
        dword(0);
        // DS_SETFONT makes the dialog manager read the font fields at the end of the template;
        // without it the units would be those of the default font. WS_VISIBLE is left out, so the
        // reference dialog stays off the screen.
        dword(WS_POPUP | DS_SETFONT);
        t.push_back(0);  // no items
        // The size of the reference dialog does not matter: conversion depends on the font alone.
        t.insert(t.end(), {0, 0, 10, 10});
        t.push_back(0);
        t.push_back(0);
        t.push_back(0);  // empty caption
        t.push_back(pointSize);
        t.push_back(weight);
        // Two byte fields share this word, italic in the low byte and the charset in the high one:
        // charset 134 gives 0x8600.
        t.push_back(static_cast<WORD>(charset << 8));  // italic 0, charset
        for (const wchar_t* p = face; *p; ++p) t.push_back(static_cast<WORD>(*p));
        t.push_back(0);
        m_hDialog = CreateDialogIndirectParamW(
            GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
            [](HWND, UINT, WPARAM, LPARAM) CALLBACK -> INT_PTR { return FALSE; }, 0);
    }
    ~DialogUnits() {
        if (m_hDialog) DestroyWindow(m_hDialog);
    }
    // Check this before Map: without a dialog there is no font to measure, and the rectangle would
    // come back unconverted.
    bool Valid() const { return m_hDialog != nullptr; }
    // Each of x, y, cx and cy converted on its own, as the dialog manager
    // places controls; the result holds them in left, top, right and bottom.
    RECT Map(int x, int y, int cx, int cy) const {
        // Separate rounding matters. With an average character width of 7 pixels, x = 9 gives
        // 15.75, so 16, and cx = 42 gives 73.5, so 74: the right edge is at 90. Converting the
        // edge 9 + 42 = 51 in one go would give 89.
        RECT r{x, y, cx, cy};
        MapDialogRect(m_hDialog, &r);
        return r;
    }

private:
    HWND m_hDialog = nullptr;
};

// ---- the program ------------------------------------------------------------

// Runs KQ308Updater.exe; with debugTexts, as its debugger, collecting what it
// sends to OutputDebugString.
class Program {
public:
    // The program inherits the environment at its creation, so the variable is set before the
    // start and removed after it, and cannot leak into the next test's program. A null list
    // removes the variable for this run as well.
    explicit Program(const char* virtualDevices, bool debugTexts = false) {
        if (virtualDevices)
            SetEnvironmentVariableA("KQ308_VIRTUAL_DEVICE", virtualDevices);
        else
            SetEnvironmentVariableA("KQ308_VIRTUAL_DEVICE", nullptr);
        if (debugTexts) {
            // Windows delivers debug events only to the thread that created the debugged process,
            // so that thread both starts the program and runs the loop.
            m_Debugger = std::thread([this] { DebugLoop(); });
            // The variable must stay set until the other thread has created the process. m_Process
            // is filled before the flag is set, so Pid() and Started() read a finished value
            // afterwards.
            WaitFor([this] { return m_bStarted.load(); });
        } else {
            Start(0);
        }
        SetEnvironmentVariableA("KQ308_VIRTUAL_DEVICE", nullptr);
    }
    ~Program() {
        // The order matters: the debug loop ends only with the program's exit event, so joining
        // first would wait for ever on a live program. The handles are closed last because the
        // loop reads through m_Process.
        if (m_Process.hProcess && WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_Process.hProcess, 99);
        if (m_Debugger.joinable()) m_Debugger.join();
        if (m_Process.hProcess) CloseHandle(m_Process.hProcess);
        if (m_Process.hThread) CloseHandle(m_Process.hThread);
    }
    DWORD Pid() const { return m_Process.dwProcessId; }
    bool Started() const { return m_Process.hProcess != nullptr; }
    // Waits for the end; true with the exit code when the program ended.
    bool WaitForExit(DWORD& code, DWORD timeoutMs = kWaitMs) {
        // On a timeout code is left untouched. Tests set it to 1 beforehand, so a 0 can only have
        // come from the program.
        if (!WaitFor([this] { return WaitForSingleObject(m_Process.hProcess, 0) == WAIT_OBJECT_0; }, timeoutMs))
            return false;
        GetExitCodeProcess(m_Process.hProcess, &code);
        return true;
    }
    // Closes the program after a job with the command given (Exit, Escape,
    // the close box); true with the exit code when it ended.
    bool CloseAfterJob(const std::function<void()>& command, DWORD& code) {
        // The limit of 0 makes this a quick look; UntilItTakes does the waiting between commands.
        return UntilItTakes(command, [&] { return WaitForExit(code, 0); });
    }
    HWND MainDialog() { return WaitForDialog(Pid(), kMainCaption); }
    std::vector<std::string> DebugTexts() {
        // The debug thread may be appending at this moment, so the caller gets a copy taken under
        // the lock.
        std::lock_guard lock(m_Mutex);
        return m_Texts;
    }

private:
    void Start(DWORD flags) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        // The quotes keep a path with spaces a single argument.
        std::string command = "\"" + g_exe + "\"";
        // A failed start leaves m_Process zeroed, which is what Started() and the destructor test
        // for.
        if (!CreateProcessA(g_exe.c_str(), command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                            &m_Process))
            m_Process = PROCESS_INFORMATION{};
    }
    void DebugLoop() {
        Start(DEBUG_ONLY_THIS_PROCESS);
        m_bStarted = true;
        if (!m_Process.hProcess) return;
        for (;;) {
            DEBUG_EVENT event{};
            // No event within 100 ms just means another round; nothing is pending then, so there
            // is nothing to continue.
            if (!WaitForDebugEvent(&event, 100)) continue;
            DWORD status = DBG_CONTINUE;
            if (event.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT) {
                const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
                // The text lies in the program's memory and has to be copied across. The reported
                // length includes the terminating zero, which is trimmed below so that texts
                // compare equal to plain literals. Only ANSI texts are collected.
                std::string text(info.nDebugStringLength, '\0');
                SIZE_T got = 0;
                if (!info.fUnicode &&
                    ReadProcessMemory(m_Process.hProcess, info.lpDebugStringData, text.data(), text.size(), &got)) {
                    text.resize(got);
                    while (!text.empty() && text.back() == '\0') text.pop_back();
                    std::lock_guard lock(m_Mutex);
                    m_Texts.push_back(text);
                }
            } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
                // Not ours to handle; the first breakpoint is the loader's.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    status = DBG_EXCEPTION_NOT_HANDLED;
            } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
                // The debugger owns the file handle that comes with this event; left open, it
                // would pile up with each DLL loaded.
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
            } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
            }
            // The program stands still from each event until it is continued, so all branches lead
            // here. The exit event is continued as well before the loop ends, or the program could
            // not finish ending.
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
            if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
        }
    }

    PROCESS_INFORMATION m_Process{};
    std::thread m_Debugger;
    // Set once the start has been tried, whether or not it succeeded; Started() tells which.
    std::atomic<bool> m_bStarted{false};
    // Guards m_Texts, which the debug thread fills while a test reads it.
    std::mutex m_Mutex;
    std::vector<std::string> m_Texts;
};

// A raw image of 16384 bytes of 0x01 (checksum 4000) in a folder of its own.
class ImageFile {
public:
    ImageFile() {
        char folder[MAX_PATH] = {};
        GetTempPathA(sizeof folder, folder);
        // The process ID keeps simultaneous runs apart. Within one run the path is the same for
        // each ImageFile, so only one may live at a time.
        m_strPath = std::string(folder) + "kq308-driver-" + std::to_string(GetCurrentProcessId()) + ".bin";
        // The program's checksum is the 16-bit sum of the bytes: 16384 times 1 is 0x4000, the
        // value OpenImage expects by default.
        std::ofstream(m_strPath, std::ios::binary) << std::string(16384, '\x01');
    }
    ~ImageFile() { DeleteFileA(m_strPath.c_str()); }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// "OpenBinFile...", then the system's file dialog answered with a path.
void ChooseImage(Program& program, HWND dialog, const std::string& path) {
    Press(dialog, 1001);
    HWND fileDialog = nullptr;
    // The file dialog is recognised by its owner, since its caption is the system's. It is shown
    // before it is complete, hence the wait for its file name box too.
    ASSERT_TRUE(WaitFor([&] {
        fileDialog = FindDialog(program.Pid(), nullptr, dialog);
        return fileDialog && fileDialog != dialog && GetDlgItem(fileDialog, 0x47C) != nullptr;
    })) << "no file dialog";
    // The file name box (cmb13) and the dialog's OK command.
    SendMessageA(GetDlgItem(fileDialog, 0x47C), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageA(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(fileDialog); })) << "the file dialog stays";
}

// The checksum label is the sign that the file was loaded. It must differ from the one already
// shown, otherwise the wait ends before the new file has been read.
void OpenImage(Program& program, HWND dialog, const std::string& path, const char* checksum = "4000") {
    // An ASSERT that fails in a helper returns from that helper alone, so the test goes on; the
    // check below then fails as well unless the checksum was already shown.
    ChooseImage(program, dialog, path);
    ASSERT_TRUE(WaitFor([&] { return TextOf(GetDlgItem(dialog, 1004)) == checksum; }))
        << "checksum shown: " << TextOf(GetDlgItem(dialog, 1004));
}

// A file beside the driver's temporary files, removed at the end.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& content) {
        char folder[MAX_PATH] = {};
        GetTempPathA(sizeof folder, folder);
        // The given name comes last, so the program sees its extension and several files can exist
        // side by side in one run.
        m_strPath = std::string(folder) + "kq308-driver-" + std::to_string(GetCurrentProcessId()) + "-" + name;
        std::ofstream(m_strPath, std::ios::binary) << content;
    }
    ~TempFile() { DeleteFileA(m_strPath.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// One row of the expected layout. Position and size are in dialog units and go through
// DialogUnits::Map before they are compared with pixels.
struct ExpectedControl {
    int id;
    const char* className;
    const char* text;  // as shown after start-up
    int x, y, cx, cy;
    bool visible;
    DWORD styles;  // WS_TABSTOP, WS_GROUP, WS_BORDER and the class's own low bits
};

// The main dialog's controls in tab order (their text after the first data
// exchange: the edit box and the two value labels start empty).
const ExpectedControl kMainControls[] = {
    {1, "button", "Download", 236, 35, 69, 19, true, WS_TABSTOP | BS_DEFPUSHBUTTON},
    {2, "button", "Exit", 311, 35, 69, 19, true, WS_TABSTOP | BS_PUSHBUTTON},
    {-1, "static", "File Name:", 9, 16, 42, 8, true, WS_GROUP | SS_LEFT},
    {1000, "edit", "", 50, 13, 253, 13, true, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {1001, "button", "OpenBinFile...", 312, 7, 68, 14, true, WS_TABSTOP | BS_PUSHBUTTON},
    {-1, "static", "Checksum:", 9, 38, 38, 8, true, WS_GROUP | SS_LEFT},
    {1004, "static", "", 50, 38, 79, 12, true, WS_GROUP | SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN},
    {-1, "static", "Progress:", 9, 70, 38, 8, true, WS_GROUP | SS_LEFT},
    {1002, "msctls_progress32", "Progress1", 50, 68, 253, 14, true, WS_BORDER},
    {1003, "static", "", 274, 86, 58, 9, true, WS_GROUP | SS_LEFT},
    {1010, "button", "OpenHexFile", 326, 61, 50, 14, false, WS_TABSTOP | BS_PUSHBUTTON},
    {1011, "button", "Save as...", 160, 35, 69, 19, true, WS_TABSTOP | BS_PUSHBUTTON},
};

// The whole low word is compared, so an unexpected class style fails just as a missing one does.
// WS_CHILD and WS_VISIBLE are left out because the test checks them on their own.
constexpr DWORD kCheckedStyles = WS_TABSTOP | WS_GROUP | WS_BORDER | 0xFFFF;

RECT ClientRectOf(HWND child, HWND dialog) {
    RECT r{};
    GetWindowRect(child, &r);
    // Template positions count from the dialog's client area, while GetWindowRect answers in
    // screen coordinates. The rectangle is converted as its two corner points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// One entry per child, in the order of ChildrenOf; the hidden button is included.
std::vector<bool> EnabledStates(HWND dialog) {
    std::vector<bool> states;
    for (HWND child : ChildrenOf(dialog)) states.push_back(IsWindowEnabled(child) != FALSE);
    return states;
}

// ---- the tests ---------------------------------------------------------------

TEST(Dialog, StartsCentredWithEveryControlInPlaceAndFocusOnDownload) {
    Program program("");
    ASSERT_TRUE(program.Started()) << g_exe;
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr) << "no main dialog";

    char caption[256] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, kMainCaption);
    const DWORD style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
    const DWORD wanted = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    EXPECT_EQ(style & wanted, wanted);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u) << std::hex << style;
    EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    // Must name the main dialog's own font; with another one all the sizes and positions expected
    // below would be off.
    DialogUnits units(10, 400, 134, L"SimSun");
    ASSERT_TRUE(units.Valid());
    RECT client{};
    GetClientRect(dialog, &client);
    const RECT size = units.Map(0, 0, 441, 120);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    // Centred on the screen's work area.
    RECT window{}, work{};
    GetWindowRect(dialog, &window);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // One pixel of tolerance, because an odd remainder cannot be halved: a window 601 wide on a
    // 1920 area starts at 659, which puts its centre at 959.5 instead of 960.
    EXPECT_NEAR((window.left + window.right) / 2.0, (work.left + work.right) / 2.0, 1.0);
    EXPECT_NEAR((window.top + window.bottom) / 2.0, (work.top + work.bottom) / 2.0, 1.0);

    const std::vector<HWND> children = ChildrenOf(dialog);
    // Fatal, because the loop below indexes kMainControls by the child's position.
    ASSERT_EQ(children.size(), std::size(kMainControls));
    for (std::size_t i = 0; i < children.size(); ++i) {
        const ExpectedControl& e = kMainControls[i];
        HWND child = children[i];
        SCOPED_TRACE(std::string("control ") + std::to_string(i) + " \"" + e.text + "\" " + std::to_string(e.id));
        EXPECT_EQ(GetDlgCtrlID(child), e.id);
        EXPECT_EQ(ToLower(ClassOf(child)), e.className);
        EXPECT_EQ(TextOf(child), e.text);
        EXPECT_EQ(IsWindowVisible(child) != FALSE, e.visible);
        EXPECT_TRUE(IsWindowEnabled(child));
        const DWORD childStyle = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
        EXPECT_TRUE(childStyle & WS_CHILD);
        // The dialog manager trades an edit box's WS_BORDER for a 3-D edge,
        // and the progress bar drops it to draw a frame of its own.
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongA(child, GWL_EXSTYLE));
        DWORD shown = childStyle & kCheckedStyles;
        if ((e.styles & WS_BORDER) &&
            ((exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) || std::string(e.className) == "msctls_progress32"))
            shown |= WS_BORDER;
        EXPECT_EQ(shown, e.styles) << std::hex << childStyle << " ex " << exStyle;
        const RECT expected = units.Map(e.x, e.y, e.cx, e.cy);
        const RECT actual = ClientRectOf(child, dialog);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        // Map leaves the converted width in right and the height in bottom, so these are compared
        // with differences, not with edges.
        EXPECT_EQ(actual.right - actual.left, expected.right);
        EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
    }

    EXPECT_EQ(FocusOf(dialog), GetDlgItem(dialog, IDOK)) << "focus on Download";
    HWND progress = GetDlgItem(dialog, 1002);
    EXPECT_EQ(SendMessageA(progress, PBM_GETPOS, 0, 0), 0);

    // Exit ends the program.
    Press(dialog, IDCANCEL);
    DWORD code = 1;
    ASSERT_TRUE(program.WaitForExit(code));
    EXPECT_EQ(code, 0u);
}

TEST(Dialog, DownloadWithoutAFileAsksForOneAndEnterDoesTheSame) {
    // A usable device is present, so the box below can come only from the missing file.
    Program program("primary");
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);
    // 0 stands for a click on Download, VK_RETURN for Enter while that button has the focus.
    const UINT keys[] = {0, VK_RETURN};
    for (UINT key : keys) {
        SCOPED_TRACE(key ? "Enter" : "Download");
        ASSERT_TRUE(UntilItTakes(
            [&] {
                if (key)
                    PressKey(GetDlgItem(dialog, IDOK), key);
                else
                    Press(dialog, IDOK);
            },
            [&] { return FindDialog(program.Pid(), kAppName) != nullptr; }));
        MessageBoxSeen box = WaitForMessageBox(program.Pid(), dialog);
        ASSERT_NE(box.hWnd, nullptr) << "no message box";
        EXPECT_EQ(box.caption, kAppName);
        EXPECT_EQ(box.owner, dialog);
        EXPECT_EQ(box.text, "You must select a file!");
        EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
        // A modal box disables its owner window but not the owner's children, which is why the
        // loop below can still expect each control to be enabled.
        EXPECT_FALSE(IsWindowEnabled(dialog)) << "the box is modal to the dialog";
        // The check comes first: nothing was locked, no device touched.
        for (HWND child : ChildrenOf(dialog)) EXPECT_TRUE(IsWindowEnabled(child));
        Press(box.hWnd, IDOK);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hWnd); }));
        EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(dialog) != FALSE; }));
        EXPECT_TRUE(IsWindow(dialog)) << "Download never ends the dialog";
    }
    // Escape ends the program.
    DWORD code = 1;
    ASSERT_TRUE(program.CloseAfterJob([&] { PressKey(GetDlgItem(dialog, IDOK), VK_ESCAPE); }, code));
    EXPECT_EQ(code, 0u);
}

TEST(Dialog, DownloadToAVirtualDeviceLocksEveryControlAndRestoresThem) {
    // Declared before the program and so destroyed after it: the file outlasts the process that
    // reads it.
    ImageFile image;
    Program program("primary");
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);
    OpenImage(program, dialog, WindowsPath(image.Path()));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1000)), WindowsPath(image.Path()));
    HWND progress = GetDlgItem(dialog, 1002);
    HWND hidden = GetDlgItem(dialog, 1010);

    Press(dialog, IDOK);
    // While the transfer runs, every child control is disabled and the bar
    // follows the progress counter.
    ASSERT_TRUE(WaitFor([&] {
        for (bool enabled : EnabledStates(dialog))
            if (enabled) return false;
        return true;
    })) << "the controls were not locked";
    EXPECT_TRUE(IsWindowEnabled(dialog)) << "only the children are locked";
    // With TRUE the message returns the low limit, with FALSE the high one.
    EXPECT_EQ(SendMessageA(progress, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageA(progress, PBM_GETRANGE, FALSE, 0), 10000);
    // 1000 of 10000 is a tenth of the transfer, which leaves ample time to read a position below
    // the end on the next lines.
    ASSERT_TRUE(WaitFor([&] { return SendMessageA(progress, PBM_GETPOS, 0, 0) > 1000; }, 30000))
        << "the bar does not move";
    const LRESULT midway = SendMessageA(progress, PBM_GETPOS, 0, 0);
    EXPECT_LT(midway, 10000);

    MessageBoxSeen box;
    // A whole transfer can take longer than the 20 s that WaitForMessageBox allows, so the long
    // wait comes first and the call after it finds the box at once.
    ASSERT_TRUE(WaitFor([&] { return FindDialog(program.Pid(), kAppName) != nullptr; }, 40000));
    box = WaitForMessageBox(program.Pid(), dialog);
    EXPECT_EQ(box.text, "Download successful!");
    EXPECT_EQ(box.owner, dialog);
    // Before the box: bar full, controls restored, the hidden one still hidden.
    EXPECT_EQ(SendMessageA(progress, PBM_GETPOS, 0, 0), 10000);
    Press(box.hWnd, IDOK);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hWnd); }));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(dialog) != FALSE; }));
    for (bool enabled : EnabledStates(dialog)) EXPECT_TRUE(enabled);
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1003)), "") << "the percent label is never written";

    DWORD code = 1;
    ASSERT_TRUE(program.CloseAfterJob([&] { Press(dialog, IDCANCEL); }, code));
}

// "OpenBinFile..." offers "All files": a HEX file is imported as HEX, with
// the importer's box for a bad one; a raw image that begins with 0x3A stays raw.
TEST(Dialog, OpenBinFileImportsHexFilesAndReadsOtherFilesRaw) {
    // Four data bytes with the sum 0x0A; the other 16380 bytes of the image stay 0xFF. 16380 * 255
    // + 10 = 4176910, which modulo 65536 is 0xBC0E, the checksum expected below.
    TempFile good("good.HEX", ":0400000001020304F2\r\n:00000001FF\r\n");
    TempFile bad("bad.txt", ":0400000001020304F2\r\n:0200000041\r\n");
    // Machine code after a 0x3A byte, then 0x01 to the end: checksum 0x431F.
    std::string machineCode("\x3A\x02\x00\x10\xE4\xF5\x90\x0A\x3A\x30", 10);
    // The ten bytes above add up to 809 and the 16374 bytes of 0x01 to 16374: 17183 is 0x431F. The
    // literal needs its explicit length because it contains a zero byte.
    machineCode.resize(16384, '\x01');
    TempFile raw("colon.bin", machineCode);
    Program program("");
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);

    OpenImage(program, dialog, WindowsPath(good.Path()), "BC0E");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1000)), WindowsPath(good.Path()));

    // ChooseImage rather than OpenImage: a refused file brings a message box, and no new checksum
    // to wait for.
    ChooseImage(program, dialog, WindowsPath(bad.Path()));
    MessageBoxSeen box = WaitForMessageBox(program.Pid(), dialog);
    ASSERT_NE(box.hWnd, nullptr) << "no box for the bad file";
    EXPECT_EQ(box.owner, dialog);
    EXPECT_NE(box.text.find("bad.txt"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("line 2"), std::string::npos) << box.text;
    Press(box.hWnd, IDOK);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hWnd); }));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1004)), "BC0E") << "the image is unchanged";
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1000)), WindowsPath(good.Path()));

    OpenImage(program, dialog, WindowsPath(raw.Path()), "431F");
    Press(dialog, IDCANCEL);
    DWORD code = 1;
    ASSERT_TRUE(program.WaitForExit(code));
    EXPECT_EQ(code, 0u);
}

TEST(Dialog, SaveAsWithoutAnImageWritesTheUntouchedImage) {
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    const std::string target =
        WindowsPath(std::string(folder) + "kq308-driver-save-" + std::to_string(GetCurrentProcessId()) + ".bin");
    // A file left by an earlier run would make the dialog ask about overwriting it, and could be
    // mistaken for this run's result.
    DeleteFileA(target.c_str());
    Program program("");
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);
    Press(dialog, 1011);
    HWND fileDialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        fileDialog = FindDialog(program.Pid(), nullptr, dialog);
        return fileDialog && GetDlgItem(fileDialog, 0x47C) != nullptr;
    })) << "no file dialog";
    SendMessageA(GetDlgItem(fileDialog, 0x47C), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()));
    PostMessageA(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The path appearing in the edit box is the sign that the save is over; the file is read only
    // after that.
    ASSERT_TRUE(WaitFor([&] { return TextOf(GetDlgItem(dialog, 1000)) == target; }))
        << "edit box: " << TextOf(GetDlgItem(dialog, 1000));
    std::ifstream saved(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // Closed before the deletion below, which Windows refuses while the stream holds the file
    // open.
    saved.close();
    // With no file opened, the image is 16384 bytes of 0xFF.
    EXPECT_EQ(bytes, std::string(16384, '\xFF'));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1004)), "") << "the checksum label is left as it was";
    DeleteFileA(target.c_str());
    Press(dialog, IDCANCEL);
    DWORD code = 1;
    ASSERT_TRUE(program.WaitForExit(code));
}

TEST(Dialog, ALegacyDeviceIsRefusedWithTheBarEmpty) {
    ImageFile image;
    Program program("legacy3");
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);
    OpenImage(program, dialog, WindowsPath(image.Path()));
    // A control disabled before the job is disabled again after it.
    HWND saveAs = GetDlgItem(dialog, 1011);
    EnableWindow(saveAs, FALSE);
    Press(dialog, IDOK);
    MessageBoxSeen box = WaitForMessageBox(program.Pid(), dialog);
    ASSERT_NE(box.hWnd, nullptr);
    EXPECT_EQ(box.text, "Download error!");
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, 1002), PBM_GETPOS, 0, 0), 0) << "nothing was sent";
    // Each control must be back in the state it had before the job: all enabled except the one
    // disabled above. Simply enabling everything would fail here.
    for (HWND child : ChildrenOf(dialog)) EXPECT_EQ(IsWindowEnabled(child) != FALSE, child != saveAs);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1010)));
    Press(box.hWnd, IDOK);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hWnd); }));
    DWORD code = 1;
    ASSERT_TRUE(program.CloseAfterJob([&] { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }, code))
        << "the Close command";
    EXPECT_EQ(code, 0u);
}

// The system's own HID layer (no virtual devices): Wine's HID devices are not
// supported ones, so the four probes each walk the list once.
TEST(Dialog, WithoutASupportedDeviceDownloadSaysSoAfterFourWalks) {
    ImageFile image;
    Program program(nullptr, /*debugTexts=*/true);
    ASSERT_TRUE(program.Started());
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);
    OpenImage(program, dialog, WindowsPath(image.Path()));
    // Start-up may send texts of its own, so only those after this count are compared. The count
    // is taken before Download is pressed, or the job's first texts could be missed.
    const std::size_t before = program.DebugTexts().size();
    Press(dialog, IDOK);
    MessageBoxSeen box = WaitForMessageBox(program.Pid(), dialog);
    ASSERT_NE(box.hWnd, nullptr);
    EXPECT_EQ(box.text, "Can't open device!");
    EXPECT_EQ(box.owner, dialog);
    for (bool enabled : EnabledStates(dialog)) EXPECT_TRUE(enabled) << "controls are never locked";
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, 1002), PBM_GETPOS, 0, 0), 0) << "the bar keeps its position";
    // Read after the box has appeared, when the device search is over and its texts have arrived.
    std::vector<std::string> texts = program.DebugTexts();
    texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(before));
    const std::vector<std::string> expected(4, "Request interface data error\n");
    EXPECT_EQ(texts, expected);
    Press(box.hWnd, IDOK);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hWnd); }));
    DWORD code = 1;
    ASSERT_TRUE(program.CloseAfterJob([&] { Press(dialog, IDCANCEL); }, code));
}

// The Windows program keeps the specified one-line box even when a present
// device could not be opened (the Linux dialog adds the reason).
TEST(Dialog, ADeviceThatCannotBeOpenedGivesTheOneLineBox) {
    ImageFile image;
    Program program("primary:denied");
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);
    OpenImage(program, dialog, WindowsPath(image.Path()));
    Press(dialog, IDOK);
    MessageBoxSeen box = WaitForMessageBox(program.Pid(), dialog);
    ASSERT_NE(box.hWnd, nullptr);
    EXPECT_EQ(box.text, "Can't open device!");
    Press(box.hWnd, IDOK);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hWnd); }));
    DWORD code = 1;
    ASSERT_TRUE(program.CloseAfterJob([&] { Press(dialog, IDCANCEL); }, code));
}

TEST(Dialog, SystemCommandsOpenTheAboutBoxModally) {
    Program program("");
    HWND dialog = program.MainDialog();
    ASSERT_NE(dialog, nullptr);
    RECT mainRect{};
    GetWindowRect(dialog, &mainRect);
    // Windows uses the low four bits of a system command itself, so a program has to mask them
    // off: 0x0011 & 0xFFF0 is 0x0010, and both values must open the same box.
    for (WPARAM command : {WPARAM{0x0010}, WPARAM{0x0011}}) {
        SCOPED_TRACE(command);
        PostMessageA(dialog, WM_SYSCOMMAND, command, 0);
        HWND about = WaitForDialog(program.Pid(), "About Tarvik");
        ASSERT_NE(about, nullptr) << "no About box";
        EXPECT_EQ(GetWindow(about, GW_OWNER), dialog);
        EXPECT_FALSE(IsWindowEnabled(dialog));
        RECT aboutRect{};
        GetWindowRect(about, &aboutRect);
        EXPECT_NEAR((aboutRect.left + aboutRect.right) / 2.0, (mainRect.left + mainRect.right) / 2.0, 1.0);
        EXPECT_NEAR((aboutRect.top + aboutRect.bottom) / 2.0, (mainRect.top + mainRect.bottom) / 2.0, 1.0);

        // The About box has a font of its own, so it needs its own conversion; the main dialog's
        // units would give other pixels.
        DialogUnits units(9, 0, 0, L"MS Shell Dlg");
        RECT client{};
        GetClientRect(about, &client);
        EXPECT_EQ(client.right, units.Map(0, 0, 235, 55).right);
        EXPECT_EQ(client.bottom, units.Map(0, 0, 235, 55).bottom);
        const std::vector<HWND> children = ChildrenOf(about);
        ASSERT_EQ(children.size(), 3u);
        // The low five bits of a static control's style hold its type.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(children[0], GWL_STYLE)) & 0x1F, static_cast<DWORD>(SS_ICON));
        EXPECT_NE(SendMessageA(children[0], STM_GETICON, 0, 0), 0) << "icon 128 is shown";
        EXPECT_EQ(TextOf(children[1]), "Tarvik");
        EXPECT_EQ(GetDlgCtrlID(children[2]), IDOK);
        EXPECT_EQ(TextOf(children[2]), "OK");
        const RECT ok = ClientRectOf(children[2], about);
        EXPECT_EQ(ok.left, units.Map(178, 7, 50, 14).left);
        EXPECT_EQ(ok.top, units.Map(178, 7, 50, 14).top);
        EXPECT_EQ(ok.right - ok.left, units.Map(178, 7, 50, 14).right);
        EXPECT_EQ(FocusOf(about), children[2]) << "focus on OK";

        // Escape the first time, OK the second.
        if (command == 0x0010)
            PressKey(children[2], VK_ESCAPE);
        else
            Press(about, IDOK);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(about); }));
        // The dialog is enabled again only when the modal loop has ended; the next round's command
        // must not arrive before that.
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(dialog) != FALSE; }));
        EXPECT_TRUE(IsWindow(dialog));
    }
    Press(dialog, IDCANCEL);
    DWORD code = 1;
    ASSERT_TRUE(program.WaitForExit(code));
    EXPECT_EQ(code, 0u);
}

// ---- the program's resources, read from the file ------------------------------

class Resources {
public:
    // Loaded as a data file, the program is mapped for its resources and none of its code runs.
    Resources() : m_hModule(LoadLibraryExA(g_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~Resources() {
        if (m_hModule) FreeLibrary(m_hModule);
    }
    HMODULE Get() const { return m_hModule; }
    // Returns a copy, so the bytes remain valid after the module is freed. A resource that does
    // not exist gives an empty string, which the callers' size checks catch.
    std::string Bytes(LPCSTR name, LPCSTR type) const {
        HRSRC found = FindResourceA(m_hModule, name, type);
        if (!found) return std::string();
        HGLOBAL loaded = LoadResource(m_hModule, found);
        return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(m_hModule, found));
    }

private:
    HMODULE m_hModule;
};

TEST(Resources, VersionIs1001WithTheDeviceInTheFileVersionText) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(g_exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(g_exe.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two version numbers, high word first: 0x00010000 is 1.0 and 0x00000001 is
    // 0.1, together 1.0.0.1.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    // The strings are filed under language and code page, so the key is built from this pair:
    // 0x0409 and 0x04b0 would give "040904b0". The pointers VerQueryValue returns point into data.
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    char key[128];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileVersion", translation->language,
                  translation->codePage);
    char* text = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), key, reinterpret_cast<void**>(&text), &length)) << key;
    EXPECT_STREQ(text, "1.0.0.1,0e8f-310d");
}

TEST(Resources, Icon128HoldsFour32BitImages) {
    Resources resources;
    ASSERT_NE(resources.Get(), nullptr);
    const std::string group = resources.Bytes(MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
    ASSERT_GE(group.size(), 6u);
    // The group begins with a 6-byte header whose last word is the number of images, followed by
    // 14 bytes for each; four images make 62 bytes.
    const auto count = *reinterpret_cast<const WORD*>(group.data() + 4);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const unsigned char*>(group.data() + 6 + 14 * i);
        // The width is a single byte, which cannot hold 256; 0 stands for it.
        sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
        EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << "bits per pixel of image " << i;
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
}

TEST(Resources, ManifestAsksForAdministratorAndDeclaresDpiAwarenessOnly) {
    Resources resources;
    int manifests = 0;
    EnumResourceNamesA(
        resources.Get(), MAKEINTRESOURCEA(24) /* RT_MANIFEST */,
        [](HMODULE, LPCSTR, LPSTR, LONG_PTR count) CALLBACK -> BOOL {
            ++*reinterpret_cast<int*>(count);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1) << "one manifest, no toolchain default beside it";
    const std::string manifest = resources.Bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */);
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"),
              std::string::npos);
    // Matched from the ">" on, so attributes of the opening tag, such as a namespace, do not
    // matter.
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
    // "dpiAwareness" is a separate, longer element name, so the dpiAware element required above
    // does not trigger it.
    for (const char* absent : {"dependency", "Common-Controls", "compatibility", "dpiAwareness", "supportedOS"})
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
}

TEST(Resources, StringTableHoldsTheAboutItem) {
    Resources resources;
    char text[128] = {};
    // The result is the length of the text, and 0 when the string is missing.
    ASSERT_GT(LoadStringA(resources.Get(), 101, text, sizeof text), 0);
    EXPECT_STREQ(text, "About Tarvik(&A)...");
}

}  // namespace

int main(int argc, char** argv) {
    // Removes GoogleTest's own options from argv first, so that argv[1] is the program's path
    // whatever options were given.
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s KQ308Updater.exe\n", argv[0]);
        return 2;
    }
    g_exe = WindowsPath(argv[1]);
    return RUN_ALL_TESTS();
}
