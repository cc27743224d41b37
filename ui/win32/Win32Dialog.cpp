// CDialog on the Win32 dialog manager: modal dialogs from in-memory templates
// built from res/'s table, one dialog procedure that feeds WindowProc.
#include <windows.h>

#include "res/DialogTemplate.h"
#include "ui/CDialog.h"
#include "ui/TestHooks.h"
#include "ui/win32/Win32Backend.h"
#include "ui/win32/Win32DialogTemplate.h"

struct CDialog::Impl {
    bool running = false;
};

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd), m_pImpl(std::make_unique<Impl>()) {}

CDialog::~CDialog() = default;

BOOL CDialog::IsModalRunning() const {
    return m_pImpl->running ? TRUE : FALSE;
}

// Does nothing without a window. The value given here is what DoModal returns once its modal loop
// has ended.
void CDialog::EndDialog(int nResult) {
    HWND hWnd = m_hWnd;
    if (!hWnd) return;
    ui::win32::RunOnWindowThread(hWnd, [&] { ::EndDialog(hWnd, nResult); });
}

// Blocks until the dialog has ended. An id without a template gives -1 before anything is created
// or marked as running.
INT_PTR CDialog::DoModal() {
    const kq308::res::DialogTemplate* source = kq308::res::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
    if (!source) return -1;
    ui::win32::SetUiThread();
    // DWORD elements give the template the alignment the dialog manager expects.
    const std::vector<DWORD> dialogTemplate = ui::win32::BuildDialogTemplate(*source);

    const CWnd* ownerWnd = GetModalOwner();
    HWND owner = ownerWnd ? ownerWnd->m_hWnd : nullptr;
    m_pImpl->running = true;
    // The last argument arrives as lParam of WM_INITDIALOG, which is how FrameworkDialogProc
    // learns which CDialog belongs to the new window.
    const INT_PTR result =
        DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(dialogTemplate.data()),
                                owner, &ui::win32::FrameworkDialogProc, reinterpret_cast<LPARAM>(this));
    m_pImpl->running = false;
    // FrameworkDialogProc already detaches on WM_NCDESTROY; this covers a handle that is still set
    // after the call.
    if (m_hWnd) AfxDetachWindow(m_hWnd, this);
    ui::win32::ReleaseDeadWrappers();
    return result;
}

namespace ui::win32 {

namespace {
// Messages whose dialog-procedure result is the message's result itself
// rather than DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
    switch (message) {
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM:
        return true;
    default:
        return false;
    }
}
}  // namespace

INT_PTR CALLBACK FrameworkDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CDialog*>(lParam);
        // Attach first: WindowProc and the handlers it runs need the dialog's handle.
        AfxAttachWindow(hWnd, dialog);
        const LRESULT focusDefault = dialog->WindowProc(WM_INITDIALOG, wParam, lParam);
        // The templates place dialogs at (0, 0) without DS_CENTER: the
        // framework centres them on their owner, or on the screen.
        if (IsWindow(hWnd)) {
            dialog->CenterWindow();
            // Posted rather than sent, so that it is handled only when messages are being fetched,
            // after initialisation has returned.
            PostMessageA(hWnd, kShownMessage, 0, 0);
        }
        return focusDefault;
    }
    CWnd* wnd = AttachedWindow(hWnd);
    // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when no CDialog is
    // attached yet. FALSE leaves them to the dialog manager.
    if (!wnd) return FALSE;
    // lParam points to a function owned by the sender, so this message must be sent, not posted:
    // the sender has to wait while it runs.
    if (message == kInvokeMessage) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    if (message == kShownMessage) {
        if (auto* dialog = dynamic_cast<CDialog*>(wnd)) ui::test::NotifyDialogShown(*dialog);
        return TRUE;
    }
    // The last message a window gets, so the CWnd must let go of the handle here.
    if (message == WM_NCDESTROY) {
        AfxDetachWindow(hWnd, wnd);
        return FALSE;
    }
    // Without this test a message passed on by DefWindowProc would come back to WindowProc and
    // circle forever. FALSE lets the dialog manager apply its default.
    if (IsBypassed(hWnd, message, wParam, lParam)) return FALSE;
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
    // TRUE only tells the dialog manager that the message was handled; the actual result travels
    // in DWLP_MSGRESULT. It is stored after WindowProc because nested messages handled meanwhile
    // write to the same place.
    SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace ui::win32
