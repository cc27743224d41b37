// The system menu's items and the paint context.
#include <QPainter>
#include <QWidget>

#include "ui/qt/QtWindow.h"

using namespace ui::qtbackend;

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const char* lpszNewItem) {
    if (!m_hMenu) return FALSE;
    RunOnUiThread([&] {
        // A separator is stored with id 0 and no text, whatever was passed; a null text becomes an
        // empty one.
        m_hMenu->items.push_back({nFlags, (nFlags & MF_SEPARATOR) ? 0 : nIDNewItem,
                                  (nFlags & MF_SEPARATOR) || !lpszNewItem ? std::string() : std::string(lpszNewItem)});
    });
    return TRUE;
}

// Gives -1 when there is no menu, which tells that case from an empty menu's 0.
int CMenu::GetMenuItemCount() const {
    int count = -1;
    if (m_hMenu) RunOnUiThread([&] { count = static_cast<int>(m_hMenu->items.size()); });
    return count;
}

// Positions count from 0. A position out of range or a missing menu gives -1 cast to UINT.
UINT CMenu::GetMenuItemID(int nPos) const {
    UINT id = static_cast<UINT>(-1);
    if (m_hMenu)
        RunOnUiThread([&] {
            if (nPos >= 0 && nPos < static_cast<int>(m_hMenu->items.size()))
                id = static_cast<UINT>(m_hMenu->items[static_cast<std::size_t>(nPos)].id);
        });
    return id;
}

// An empty result can mean a separator, a bad position or no menu.
CString CMenu::GetMenuString(int nPos) const {
    CString text;
    if (m_hMenu)
        RunOnUiThread([&] {
            if (nPos >= 0 && nPos < static_cast<int>(m_hMenu->items.size()))
                text = m_hMenu->items[static_cast<std::size_t>(nPos)].text;
        });
    return text;
}

// Returns the item's stored flags, with the same -1 convention as GetMenuItemID.
UINT CMenu::GetMenuState(int nPos) const {
    UINT state = static_cast<UINT>(-1);
    if (m_hMenu)
        RunOnUiThread([&] {
            if (nPos >= 0 && nPos < static_cast<int>(m_hMenu->items.size()))
                state = m_hMenu->items[static_cast<std::size_t>(nPos)].flags;
        });
    return state;
}

struct CPaintDC::Impl {
    QPainter* painter = nullptr;
};

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd), m_pImpl(std::make_unique<Impl>()) {
    HWND h = pWnd ? pWnd->m_hWnd : nullptr;
    // Only inside the window's paint event is there something to paint on.
    if (h && h->painting) m_pImpl->painter = h->painter;
    // The handle is really the address of this object's Impl, which DrawIcon casts back, so it
    // must not be used after the CPaintDC is gone.
    m_hDC = reinterpret_cast<HDC>(m_pImpl.get());
}

CPaintDC::~CPaintDC() = default;

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    auto* impl = reinterpret_cast<CPaintDC::Impl*>(m_hDC);
    // Outside a paint event the painter is null, and nothing is drawn.
    if (!impl || !impl->painter || !hIcon) return FALSE;
    impl->painter->drawPixmap(x, y, hIcon->icon.pixmap(32, 32));
    return TRUE;
}
