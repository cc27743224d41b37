// The system menu and painting on Win32.
#include <windows.h>

#include "ui/CWnd.h"

// Reads and extends a menu through its stored handle, and ties a paint session to the lifetime of
// a CPaintDC: the constructor begins it and the destructor ends it.
BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem) {
    return ::AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

int CMenu::GetMenuItemCount() const {
    return ::GetMenuItemCount(m_hMenu);
}

UINT CMenu::GetMenuItemID(int nPos) const {
    // An invalid position also yields 0: GetMenuState then returns -1, which has the separator bit
    // set.
    if (::GetMenuState(m_hMenu, static_cast<UINT>(nPos), MF_BYPOSITION) & MF_SEPARATOR) return 0;
    return ::GetMenuItemID(m_hMenu, nPos);
}

CString CMenu::GetMenuString(int nPos) const {
    char text[256] = {};
    ::GetMenuStringA(m_hMenu, static_cast<UINT>(nPos), text, sizeof text, MF_BYPOSITION);
    return CString(text);
}

UINT CMenu::GetMenuState(int nPos) const {
    return ::GetMenuState(m_hMenu, static_cast<UINT>(nPos), MF_BYPOSITION);
}

struct CPaintDC::Impl {
    // EndPaint needs the structure BeginPaint filled, so it lives as long as the object.
    PAINTSTRUCT paint{};
};

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd), m_pImpl(std::make_unique<Impl>()) {
    m_hDC = BeginPaint(m_pWnd->m_hWnd, &m_pImpl->paint);
}

CPaintDC::~CPaintDC() {
    EndPaint(m_pWnd->m_hWnd, &m_pImpl->paint);
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    return ::DrawIcon(m_hDC, x, y, hIcon);
}
