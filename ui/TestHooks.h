#pragma once
// Hooks that let tests (and the screenshot script) answer message boxes and
// file dialogs and observe modal dialogs, so they run unattended. Without a
// hook the real dialogs are shown. Responders run on the user-interface
// thread, at the moment the real dialog would be shown.

#include <functional>

#include "ui/CString.h"

class CWnd;
class CDialog;

namespace ui::test {

struct MessageBoxRequest {
    CWnd* pOwner = nullptr;
    CString text;
    CString caption;  // as shown: the app name when none was given
    UINT type = 0;
    bool fromWorkerThread = false;  // asked for by a thread other than the UI thread
};
// Returns the button pressed (IDOK, ...).
using MessageBoxResponder = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

struct FileDialogRequest {
    BOOL bOpenFileDialog = TRUE;
    CString defExt;
    CString fileName;
    DWORD flags = 0;
    CString filter;
    CWnd* pOwner = nullptr;
    BOOL bVistaStyle = TRUE;
};
// Returns true and sets path to confirm, false to cancel.
using FileDialogResponder = std::function<bool(const FileDialogRequest&, CString& path)>;
void SetFileDialogResponder(FileDialogResponder responder);

// Called each time a modal dialog is shown (after OnInitDialog), on the UI
// thread, from inside its modal loop; EndDialog ends it.
using DialogShownObserver = std::function<void(CDialog&)>;
void SetDialogShownObserver(DialogShownObserver observer);

// Backend side: the request of wnd.MessageBox (no caption: the
// application's name); then ask the hooks first.
MessageBoxRequest MakeMessageBoxRequest(CWnd& wnd, const char* text, const char* caption, UINT type,
                                        bool fromWorkerThread);
bool AnswerMessageBox(const MessageBoxRequest& request, int& result);
bool AnswerFileDialog(const FileDialogRequest& request, CString& path, bool& confirmed);
void NotifyDialogShown(CDialog& dialog);

}  // namespace ui::test
