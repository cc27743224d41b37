/*
 * Moves data between a dialog's controls and its members, skipping a control that GetDlgItem does
 * not find.
 */
#include "ui/CWnd.h"

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // Later exchanges come through here again and must not attach twice.
    if (rControl.m_hWnd) return;
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (!item) return;
    AfxAttachWindow(item->m_hWnd, &rControl);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (!item) return;
    if (pDX->m_bSaveAndValidate) {
        value = item->GetWindowText();
    } else {
        item->SetWindowText(value);
    }
}
