#pragma once
// CCmdTarget, the message map, CWnd and the small helpers around it (menu,
// paint context, rectangle, child-window functions).
//
// Which side implements what:
//   ui/*.cpp (every backend): message-map dispatch (CCmdTarget, CWnd::WindowProc,
//     OnWndMsg, the On... defaults), CString, CArray, data exchange, threads.
//   ui/<backend>/*.cpp: everything marked "backend" below.
//
// Threads: every CWnd operation may be called from any thread. The backend
// runs it on the window's (user-interface) thread and the caller waits, as
// SendMessage does; timers are thus always set and killed on that thread, and
// a message box asked for by a worker runs on it while the worker waits.
//
// What belongs here: only what app/ or a test calls. A member that nothing
// calls is not added "for completeness": each costs an implementation in
// every backend and tests of its own.

#include <memory>

#include "ui/AfxTypes.h"
#include "ui/CString.h"

class CCmdTarget;
class CWnd;

// ---- Message map -----------------------------------------------------------

using AFX_PMSG = LRESULT (*)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_...; 0 ends the table
    UINT nCode;     // WM_COMMAND: notification code (BN_CLICKED)
    UINT nID;       // WM_COMMAND: control or command id
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                         \
    { 0, 0, 0, nullptr }                                                                          \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

#define ON_COMMAND(id, memberFxn)                                                         \
    {WM_COMMAND, 0, static_cast<UINT>(id), [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass*>(p)->*(memberFxn))();                                    \
         return 0;                                                                        \
     }},

#define ON_BN_CLICKED(id, memberFxn)                                                               \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass*>(p)->*(memberFxn))();                                             \
         return 0;                                                                                 \
     }},

#define ON_WM_SYSCOMMAND()                                                   \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget* p, WPARAM w, LPARAM l) -> LRESULT { \
         static_cast<ThisClass*>(p)->OnSysCommand(static_cast<UINT>(w), l);  \
         return 0;                                                           \
     }},

#define ON_WM_PAINT()                                               \
    {WM_PAINT, 0, 0, [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(p)->OnPaint();                     \
         return 0;                                                  \
     }},

#define ON_WM_QUERYDRAGICON()                                                             \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {               \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(p)->OnQueryDragIcon()); \
     }},

#define ON_WM_TIMER()                                                   \
    {WM_TIMER, 0, 0, [](CCmdTarget* p, WPARAM w, LPARAM) -> LRESULT {   \
         static_cast<ThisClass*>(p)->OnTimer(static_cast<UINT_PTR>(w)); \
         return 0;                                                      \
     }},

class CObject {
public:
    virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
public:
    // Looks the message up in this object's map chain and calls the handler;
    // FALSE when no entry matches. Framework side, every backend. An exception
    // that escapes a handler is shown in a stop-icon message box and ends the
    // command, as the framework's standard handler does.
    BOOL OnMapMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// ---- Small value types -----------------------------------------------------

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// ---- Menu (the system menu; on Linux the dialog's context menu) -----------

class CMenu {
public:
    explicit CMenu(HMENU hMenu = nullptr) : m_hMenu(hMenu) {}
    // backend
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const char* lpszNewItem = nullptr);
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;  // 0 for a separator
    CString GetMenuString(int nPos) const;
    UINT GetMenuState(int nPos) const;  // MF_SEPARATOR for a separator

    HMENU m_hMenu;
};

// ---- Windows -----------------------------------------------------------------

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    // backend: the CWnd attached to hWnd, or a wrapper the backend owns.
    static CWnd* FromHandle(HWND hWnd);

    // Message entry. The backend calls WindowProc for every message that
    // reaches a window with a CWnd attached; the default looks in the message
    // map and falls back to DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // backend: the window class's own handling (progress bar messages, the
    // dialog's close, ...).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // backend: delivered to the window on its thread; the caller waits.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // backend
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    void SetWindowText(const char* lpszString);
    CString GetWindowText() const;
    void GetWindowText(CString& rString) const { rString = GetWindowText(); }
    int GetDlgCtrlID() const;
    CWnd* GetDlgItem(int nID) const;
    static CWnd* GetFocus();
    void GetClientRect(CRect* lpRect) const;
    void GetWindowRect(CRect* lpRect) const;  // screen coordinates
    BOOL IsIconic() const;
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    // Timers: WM_TIMER with the id reaches WindowProc (and so OnTimer) every
    // nElapse ms. No timer procedures. Always set on the window's thread.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer);
    BOOL KillTimer(UINT_PTR nIDEvent);
    // Owned by this window, runs on its thread; the caller waits for the
    // answer. No caption: the application's name.
    int MessageBox(const char* lpszText, const char* lpszCaption = nullptr, UINT nType = MB_OK);
    // The window's system menu; on Linux (the window manager owns that menu)
    // the menu that the window's context menu shows. Null when none.
    CMenu* GetSystemMenu(BOOL bRevert);

protected:
    // Default handlers; each passes its message to DefWindowProc.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnTimer(UINT_PTR nIDEvent);
};

// Child-window services on plain handles (as the enumeration gives them).
// backend; callable from any thread.
using AFX_ENUMCHILDPROC = BOOL (*)(HWND hWnd, LPARAM lParam);
// Calls proc for every descendant window of hWndParent, in creation order,
// until proc returns FALSE.
BOOL AfxEnumChildWindows(HWND hWndParent, AFX_ENUMCHILDPROC proc, LPARAM lParam);
BOOL AfxIsWindowEnabled(HWND hWnd);
// Returns TRUE when the window was disabled before, as Win32 does.
BOOL AfxEnableWindow(HWND hWnd, BOOL bEnable);
BOOL AfxIsWindowVisible(HWND hWnd);
// backend: messages of hWnd go to pWnd->WindowProc from now on (and
// pWnd->m_hWnd = hWnd); detaching sends them back to the class's default.
void AfxAttachWindow(HWND hWnd, CWnd* pWnd);
void AfxDetachWindow(HWND hWnd, CWnd* pWnd);
int AfxGetSystemMetrics(int nIndex);

// ---- Painting ----------------------------------------------------------------

class CDC {
public:
    HDC GetSafeHdc() const { return m_hDC; }
    // backend
    BOOL DrawIcon(int x, int y, HICON hIcon);
    HDC m_hDC = nullptr;
};

// A paint context for OnPaint. backend
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    struct Impl;  // the backend's

private:
    [[maybe_unused]] CWnd* m_pWnd;  // Win32 ends the paint on it; Qt paints through Impl
    std::unique_ptr<Impl> m_pImpl;
};

// ---- Data exchange -------------------------------------------------------------

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls -> members
    CWnd* m_pDlgWnd;
};

// Attaches rControl to the dialog's control nIDC (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Copies the control's text into value, or value into the control.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
