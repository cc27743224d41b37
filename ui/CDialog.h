#pragma once
// CDialog: a modal dialog made from a template of res/ (by id), laid out in
// dialog units converted with the template font's metrics.

#include <memory>

#include "ui/CWnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // backend: creates the window from the template, sends WM_INITDIALOG
    // (OnInitDialog), centres it on its owner (or the screen), shows it and
    // runs its modal loop until EndDialog. Without a parent the owner is the
    // application's main window, when that is shown. -1 when the template is
    // missing or the window cannot be created.
    virtual INT_PTR DoModal();
    // backend: ends the modal loop with nResult once the current message returns.
    void EndDialog(int nResult);

    // Data exchange between controls and members; TRUE on success.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    UINT GetTemplateID() const { return m_nIDTemplate; }
    BOOL IsModalRunning() const;  // backend

    // Framework side: WM_INITDIALOG -> OnInitDialog; WM_COMMAND IDOK/IDCANCEL
    // -> OnOK/OnCancel (through CDialog's message map).
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // The backend's per-dialog state.
    struct Impl;
    Impl* GetImpl() const { return m_pImpl.get(); }

protected:
    // Runs the first data exchange (controls <- members); TRUE: focus to the
    // first tab stop.
    virtual BOOL OnInitDialog();
    // Default: UpdateData(TRUE), then EndDialog(IDOK).
    virtual void OnOK();
    // Default: EndDialog(IDCANCEL).
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);

    // The modal loop's owner: the parent, else the application's main window
    // when it is shown; null for none.
    CWnd* GetModalOwner() const;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<Impl> m_pImpl;
    friend struct DialogBackendAccess;
};
