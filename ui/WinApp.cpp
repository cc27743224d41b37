// The application object, the program's start and the application's name.
#include <atomic>

#include "ui/CWinApp.h"

namespace {
// The application object constructed last, or null before the first and after its destruction.
std::atomic<CWinApp*> g_pApp{nullptr};
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* lpszAppName) {
    if (lpszAppName) {
        m_strAppName = lpszAppName;
        // Points into m_strAppName's own buffer, so that string must not change while this pointer
        // is in use.
        m_pszAppName = m_strAppName.c_str();
    }
    g_pApp.store(this);
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    // Clears the pointer only if it still names this object; a newer application object stays
    // registered.
    g_pApp.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() {
    return g_pApp.load();
}

CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

const char* AfxGetAppName() {
    if (CWinApp* app = AfxGetApp(); app && app->m_pszAppName) return app->m_pszAppName;
    // Worked out once and kept static, so the returned pointer stays valid. "/opt/demo.bin" gives
    // "demo"; a leading dot is kept, so ".demo" stays whole.
    static const CString name = [] {
        CString path = AfxGetModuleFileName();
        const auto slash = path.find_last_of("/\\");
        CString base = slash == CString::npos ? path : CString(path.substr(slash + 1));
        const auto dot = base.rfind('.');
        if (dot != CString::npos && dot > 0) base.resize(dot);
        return base;
    }();
    return name.c_str();
}

void AfxEnableControlContainer() {}

int AfxMessageBox(const char* lpszText, UINT nType) {
    CWnd* owner = AfxGetMainWnd();
    if (owner && owner->m_hWnd) return owner->MessageBox(lpszText, nullptr, nType);
    CWnd none;
    return none.MessageBox(lpszText, nullptr, nType);
}

int AfxWinMain(int argc, char** argv) {
    if (!AfxWinInit(argc, argv)) return -1;
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    // Run calls ExitInstance itself, so it is called here just for the case where InitInstance
    // fails and Run is skipped.
    const int code = app->InitInstance() ? app->Run() : app->ExitInstance();
    AfxWinTerm();
    return code;
}
