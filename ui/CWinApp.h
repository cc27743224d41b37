#pragma once
// CWinApp: the application object. The backend's program entry (main or
// WinMain) calls AfxWinMain, which runs InitInstance of the one CWinApp.

#include "ui/CWnd.h"

class CWinApp : public CCmdTarget {
public:
    // lpszAppName null: the executable's file name without its extension.
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // backend: the application's own message loop (used only when
    // InitInstance returns TRUE).
    virtual int Run();

    // backend: icon nIDResource of the program's resources at the system's
    // standard icon size; shared, never destroyed. Null when absent.
    HICON LoadIcon(UINT nIDResource) const;

    void OnHelp();

    CWnd* m_pMainWnd = nullptr;
    const char* m_pszAppName = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    CString m_strAppName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The application's name: the executable's file name without its extension.
const char* AfxGetAppName();
void AfxEnableControlContainer();
// A message box owned by the main window (or none), caption the app name.
int AfxMessageBox(const char* lpszText, UINT nType = MB_OK);

// backend: initialises the toolkit (once); safe to call again.
BOOL AfxWinInit(int argc, char** argv);
// backend: ends the toolkit (before static destruction); AfxWinMain calls it.
void AfxWinTerm();
// Framework: AfxWinInit, then InitInstance of the CWinApp; Run when it
// returns TRUE, else ExitInstance. The program's exit code.
int AfxWinMain(int argc, char** argv);
// backend: full path of the running executable.
CString AfxGetModuleFileName();
// backend: processes the user-interface thread's pending messages until
// done() is true or timeoutMs passed; TRUE when done() became true. For
// tests and benchmarks that drive the framework without a modal loop.
BOOL AfxPumpMessagesUntil(bool (*done)(void* context), void* context, int timeoutMs);
