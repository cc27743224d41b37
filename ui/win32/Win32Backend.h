#pragma once
// Internals shared by the files of the Win32 backend.

#include <windows.h>

#include <functional>
#include <string>

#include "ui/CWnd.h"

namespace ui::win32 {

// Records the calling thread as the user-interface thread (first call wins).
void SetUiThread();
DWORD UiThreadId();

// Runs fn on the thread that owns hWnd's top-level window and waits, as
// SendMessage does; at once when that is the calling thread or there is no
// window.
void RunOnWindowThread(HWND hWnd, const std::function<void()>& fn);

// The dialog procedure of every dialog of the framework; lParam of
// WM_INITDIALOG is the CDialog.
INT_PTR CALLBACK FrameworkDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Attached CWnd of a window, or null.
CWnd* AttachedWindow(HWND hWnd);
// Drops FromHandle's wrappers of windows that no longer exist.
void ReleaseDeadWrappers();

// Private messages of the framework's dialogs.
inline constexpr UINT kInvokeMessage = WM_APP + 0x3A0;  // lParam: std::function<void()>*
inline constexpr UINT kShownMessage = WM_APP + 0x3A1;   // the modal loop runs

std::wstring Widen(const char* utf8);

// True while CWnd::DefWindowProc hands this very message of a dialog to the
// dialog manager: the dialog procedure must then leave it to DefDlgProc.
bool IsBypassed(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ui::win32
