// The application side on Win32: toolkit start, the message loop, the
// program's icons and the module's name.
#include <windows.h>
#include <commctrl.h>

#include "platform/UiLanguage.h"
#include "res/i18n/Tr.h"
#include "ui/CWinApp.h"
#include "ui/win32/Win32Backend.h"

BOOL AfxWinInit(int, char**) {
    ui::win32::SetUiThread();
    static const BOOL initialised = [] {
        // The texts in the user's UI language, in the ANSI code page the
        // framework's narrow strings use.
        kq308::i18n::SetNarrowEncoder(&kq308::Utf8ToNarrow);
        kq308::i18n::ChooseUserLanguage(kq308::SystemUiLanguage());
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
        return InitCommonControlsEx(&controls);
    }();
    return initialised ? TRUE : FALSE;
}

// Nothing to end: the system owns the windows' resources, and icons from
// LoadIcon are shared.
void AfxWinTerm() {}

int CWinApp::Run() {
    MSG message;
    int code = 0;
    for (;;) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    const int exitCode = ExitInstance();
    return code ? code : exitCode;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    // LoadIcon: the system's standard icon size, shared, never destroyed.
    return ::LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nIDResource));
}

CString AfxGetModuleFileName() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return CString();
        if (n < path.size()) {
            path.resize(n);
            return CString(std::move(path));
        }
        path.resize(path.size() * 2);
    }
}

BOOL AfxPumpMessagesUntil(bool (*done)(void* context), void* context, int timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    while (!done(context)) {
        if (GetTickCount64() - start >= static_cast<ULONGLONG>(timeoutMs)) return FALSE;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (done(context)) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return TRUE;
}
