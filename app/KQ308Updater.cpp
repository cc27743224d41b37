#include "app/KQ308Updater.h"

#include "app/KQ308UpdaterDlg.h"

BEGIN_MESSAGE_MAP(CKQ308UpdaterApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CKQ308UpdaterApp::CKQ308UpdaterApp() = default;

CKQ308UpdaterApp theApp;

BOOL CKQ308UpdaterApp::InitInstance() {
    AfxEnableControlContainer();
    {
        CKQ308UpdaterDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    // No message loop of our own: the program ends with the dialog.
    return FALSE;
}
