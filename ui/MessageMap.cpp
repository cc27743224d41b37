// Message dispatch through the message maps, and the default handlers.
#include <exception>
#include <string>

#include "ui/CDialog.h"
#include "ui/CWinApp.h"

// The root of every map chain: its null base getter is what stops the walk in OnMapMessage.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// Walks from the object's most derived map towards the root and stops at the first match, so a
// derived class's entry hides its base's entry for the same message or command.
BOOL CCmdTarget::OnMapMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const UINT code = HIWORD(wParam);
    const UINT id = LOWORD(wParam);
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage != message) continue;
            // Only commands are told apart by code and id. A wParam of 1 splits into code 0 and id
            // 1, which matches the ON_COMMAND entry for IDOK.
            if (message == WM_COMMAND && (e->nCode != code || e->nID != id)) continue;
            // Stays 0 when the handler throws; the message still counts as handled, so WindowProc
            // does not pass it on to DefWindowProc.
            LRESULT result = 0;
            try {
                result = e->pfn(this, wParam, lParam);
            } catch (const std::exception& error) {
                // The framework's standard report of an error that escapes a command.
                AfxMessageBox(error.what(), MB_ICONSTOP);
            }
            if (pResult) *pResult = result;
            return TRUE;
        }
    }
    return FALSE;
}

CWnd::~CWnd() {
    // The window may outlive this object, so its messages must stop coming here first.
    if (m_hWnd) AfxDetachWindow(m_hWnd, this);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return OnMapMessage(message, wParam, lParam, pResult);
}

// The default handlers call DefWindowProc directly; going through WindowProc would search the map
// again and re-enter a handler that called its base.
void CWnd::OnSysCommand(UINT nID, LPARAM lParam) {
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

void CWnd::OnPaint() {
    DefWindowProc(WM_PAINT, 0, 0);
}

HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(DefWindowProc(WM_QUERYDRAGICON, 0, 0));
}

void CWnd::OnTimer(UINT_PTR nIDEvent) {
    DefWindowProc(WM_TIMER, nIDEvent, 0);
}

// ---- CDialog (framework side) ----

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Taken before the map is searched, so initialisation goes through the virtual OnInitDialog.
    // If that throws, the error is shown and the result stays TRUE.
    if (message == WM_INITDIALOG) {
        BOOL focusDefault = TRUE;
        try {
            focusDefault = OnInitDialog();
        } catch (const std::exception& error) {
            AfxMessageBox(error.what(), MB_ICONSTOP);
        }
        if (pResult) *pResult = focusDefault;
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

BOOL CDialog::OnInitDialog() {
    // An override that skips this base call leaves the controls unfilled and unattached.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    // Without UpdateData, what was typed into the controls is not copied to the members.
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

// A parent without a window is passed over. The test against this keeps a dialog that is itself
// the main window from becoming its own owner.
CWnd* CDialog::GetModalOwner() const {
    if (m_pParentWnd && m_pParentWnd->m_hWnd) return m_pParentWnd;
    CWnd* main = AfxGetMainWnd();
    return main && main != this && main->IsWindowVisible() ? main : nullptr;
}

// The direction travels in dx, so one DoDataExchange override serves both loading and saving.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}
