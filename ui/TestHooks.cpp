/*
 * Keeps one replaceable callback each for message boxes, file dialogs and shown dialogs, with one
 * mutex guarding the three. The setters swap a callback in; the Answer and Notify functions copy
 * it out under the lock and call the copy after releasing it, so a callback may itself install
 * another hook without deadlocking. A false return from an Answer function means that no hook is
 * set and its output arguments are untouched.
 */
#include "ui/TestHooks.h"

#include <mutex>

#include "ui/CWinApp.h"

namespace ui::test {

namespace {
// Set by tests before the dialogs run; read on the UI thread.
std::mutex g_mutex;
MessageBoxResponder g_messageBox;
FileDialogResponder g_fileDialog;
DialogShownObserver g_dialogShown;
}  // namespace

void SetMessageBoxResponder(MessageBoxResponder responder) {
    std::lock_guard lock(g_mutex);
    g_messageBox = std::move(responder);
}

void SetFileDialogResponder(FileDialogResponder responder) {
    std::lock_guard lock(g_mutex);
    g_fileDialog = std::move(responder);
}

void SetDialogShownObserver(DialogShownObserver observer) {
    std::lock_guard lock(g_mutex);
    g_dialogShown = std::move(observer);
}

MessageBoxRequest MakeMessageBoxRequest(CWnd& wnd, const char* text, const char* caption, UINT type,
                                        bool fromWorkerThread) {
    MessageBoxRequest request;
    // A CWnd without a window, such as the temporary one in AfxMessageBox, counts as no owner.
    request.pOwner = wnd.m_hWnd ? &wnd : nullptr;
    request.text = text ? text : "";
    // A null caption takes the application's name; an empty one stays empty.
    request.caption = caption ? caption : AfxGetAppName();
    request.type = type;
    request.fromWorkerThread = fromWorkerThread;
    return request;
}

bool AnswerMessageBox(const MessageBoxRequest& request, int& result) {
    MessageBoxResponder responder;
    {
        std::lock_guard lock(g_mutex);
        responder = g_messageBox;
    }
    if (!responder) return false;
    result = responder(request);
    return true;
}

bool AnswerFileDialog(const FileDialogRequest& request, CString& path, bool& confirmed) {
    FileDialogResponder responder;
    {
        std::lock_guard lock(g_mutex);
        responder = g_fileDialog;
    }
    if (!responder) return false;
    confirmed = responder(request, path);
    return true;
}

void NotifyDialogShown(CDialog& dialog) {
    DialogShownObserver observer;
    {
        std::lock_guard lock(g_mutex);
        observer = g_dialogShown;
    }
    if (observer) observer(dialog);
}

}  // namespace ui::test
