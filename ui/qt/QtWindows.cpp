// CWnd on Qt widgets: message delivery, thread hand-over, timers, child windows.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <limits>

#include "ui/CDialog.h"
#include "ui/CWinApp.h"
#include "ui/qt/QtWindow.h"

namespace ui::qtbackend {

// Decodes in the local 8-bit encoding, the counterpart of ToNarrow. A null pointer gives an empty
// string, so callers such as SetWindowText can pass their argument on unchecked.
QString FromNarrow(const char* text) {
    return QString::fromLocal8Bit(text ? text : "");
}

std::string ToNarrow(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

QIcon IconOf(HICON hIcon) {
    return hIcon ? hIcon->icon : QIcon();
}

// Gives null for a null CWnd, for one without a handle, and for a record whose widget has been
// destroyed, since the record's QPointer clears itself. Callers have to test the result.
QWidget* WidgetOf(const CWnd* pWnd) {
    return pWnd && pWnd->m_hWnd ? pWnd->m_hWnd->widget.data() : nullptr;
}

// The entry point for messages that an attached CWnd may handle. DefWindowProc must go to
// DefaultProc instead: coming back through here would call the same WindowProc again without end.
LRESULT Deliver(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hWnd) return 0;
    if (hWnd->attached) return hWnd->attached->WindowProc(message, wParam, lParam);
    return DefaultProc(hWnd, message, wParam, lParam);
}

namespace {

// The record, not the QProgressBar, holds the range and position, so the get messages answer from
// it and the set messages keep working when the widget is gone.
LRESULT ProgressProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* bar = qobject_cast<QProgressBar*>(h->widget.data());
    auto apply = [&] {
        if (!bar) return;
        // QProgressBar repaints at once on a visible change; a queued update
        // keeps the timer's 50 changes a second from stalling the UI thread.
        bar->setUpdatesEnabled(false);
        // The range goes first because QProgressBar ignores a value outside its current range.
        // Going from 0..100 to 0..200 with position 150, the reverse order would lose the 150.
        bar->setRange(h->rangeLow, h->rangeHigh);
        // Clamped again here because the range may have changed since the position was stored.
        bar->setValue(std::clamp(h->pos, h->rangeLow, h->rangeHigh));
        bar->setUpdatesEnabled(true);
    };
    switch (message) {
    case PBM_SETRANGE: {
        const LRESULT previous = MAKELPARAM(h->rangeLow, h->rangeHigh);
        // Each half of lParam is a signed 16-bit number, hence the cast through short: a low word
        // of 0xFFF6 means -10, not 65526.
        h->rangeLow = static_cast<short>(LOWORD(lParam));
        h->rangeHigh = static_cast<short>(HIWORD(lParam));
        apply();
        return previous;
    }
    case PBM_GETRANGE:
        return wParam ? h->rangeLow : h->rangeHigh;
    case PBM_SETPOS: {
        const int previous = h->pos;
        // Out-of-range positions are stored clamped: with 0..100, setting 150 stores 100, and
        // PBM_GETPOS then returns 100.
        h->pos = std::clamp(static_cast<int>(wParam), h->rangeLow, h->rangeHigh);
        apply();
        return previous;
    }
    case PBM_GETPOS:
        return h->pos;
    default:
        return 0;
    }
}

// Default handling for dialogs. A close passes through up to three messages, WM_SYSCOMMAND,
// WM_CLOSE and WM_COMMAND with IDCANCEL, and each step goes back through Deliver so that the
// attached dialog can intercept it.
LRESULT DialogProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system and have to be masked
        // off before comparing: 0xF063 becomes 0xF060, which is SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            return Deliver(h, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            if (h->widget) h->widget->showMinimized();
            return 0;
        case SC_RESTORE:
            if (h->widget) h->widget->showNormal();
            return 0;
        default:
            return 0;
        }
    case WM_CLOSE:
        // The dialog manager turns a close into the Cancel command.
        return Deliver(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    case WM_SETICON: {
        auto icon = reinterpret_cast<HICON>(lParam);
        // Any wParam other than ICON_BIG selects the small slot. The slot is a reference, so the
        // old handle must be read before the new one is written; it is the message's result.
        HICON& slot = wParam == ICON_BIG ? h->bigIcon : h->smallIcon;
        HICON previous = slot;
        slot = icon;
        // Qt takes one icon for the window, so the big one wins and the small one shows only while
        // no big one is set.
        if (h->widget) h->widget->setWindowIcon(IconOf(h->bigIcon ? h->bigIcon : h->smallIcon));
        return reinterpret_cast<LRESULT>(previous);
    }
    default:
        return 0;
    }
}

// Depth first, each child ahead of its own descendants, without the parent itself. It reads the
// live child lists, so call it on the UI thread, as AfxEnumChildWindows does.
void CollectDescendants(HWND parent, std::vector<HWND>& out) {
    for (HWND child : parent->children) {
        out.push_back(child);
        CollectDescendants(child, out);
    }
}

}  // namespace

// Dereferences hWnd without a check; Deliver and CWnd::DefWindowProc both test for null before
// they call it.
LRESULT DefaultProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (hWnd->kind) {
    case WindowKind::Progress:
        return ProgressProc(hWnd, message, wParam, lParam);
    case WindowKind::Dialog:
        return DialogProc(hWnd, message, wParam, lParam);
    default:
        return 0;
    }
}

}  // namespace ui::qtbackend

using namespace ui::qtbackend;

// An attached CWnd takes precedence over the wrapper. The wrapper is created once and owned by the
// window record, so repeated calls return the same pointer and callers must not delete it. Doing
// this on the UI thread keeps two threads from each creating one.
CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    CWnd* result = nullptr;
    RunOnUiThread([&] {
        if (hWnd->attached) {
            result = hWnd->attached;
            return;
        }
        if (!hWnd->wrapper) {
            hWnd->wrapper = std::make_unique<CWnd>();
            // Only the wrapper's handle is set, not the record's attached pointer, so messages to
            // the window still take the class default.
            hWnd->wrapper->m_hWnd = hWnd;
        }
        result = hWnd->wrapper.get();
    });
    return result;
}

void AfxAttachWindow(HWND hWnd, CWnd* pWnd) {
    RunOnUiThread([&] {
        hWnd->attached = pWnd;
        pWnd->m_hWnd = hWnd;
    });
}

// The record is cleared only if pWnd is still the attached object, so a late detach does not cut
// off a successor. The handle in pWnd is cleared in either case.
void AfxDetachWindow(HWND hWnd, CWnd* pWnd) {
    RunOnUiThread([&] {
        if (hWnd->attached == pWnd) hWnd->attached = nullptr;
        pWnd->m_hWnd = nullptr;
    });
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? DefaultProc(m_hWnd, message, wParam, lParam) : 0;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    HWND h = m_hWnd;
    if (!h) return 0;
    // Capturing locals by reference works here and in the other methods because RunOnUiThread
    // returns only after the function has run.
    RunOnUiThread([&] { result = Deliver(h, message, wParam, lParam); });
    return result;
}

BOOL AfxIsWindowEnabled(HWND hWnd) {
    BOOL result = FALSE;
    if (!hWnd) return FALSE;
    RunOnUiThread([&] {
        // The window's own state, as Win32 keeps it, not inherited from a parent.
        result = hWnd->widget && !hWnd->widget->testAttribute(Qt::WA_ForceDisabled);
    });
    return result;
}

// Returns nonzero if the window was disabled before the call, not whether the call succeeded.
// Besides switching the widget, it keeps the parent record's focusBeforeDisable up to date.
BOOL AfxEnableWindow(HWND hWnd, BOOL bEnable) {
    BOOL wasDisabled = FALSE;
    if (!hWnd) return FALSE;
    RunOnUiThread([&] {
        QWidget* w = hWnd->widget;
        if (!w) return;
        wasDisabled = w->testAttribute(Qt::WA_ForceDisabled);
        // The focus has to be checked before setEnabled, which moves it away. Example: OK has the
        // focus and is disabled, so it is remembered; Qt passes the focus to Cancel, which is
        // disabled next. Cancel has the focus then, but the remembered OK is still disabled, so OK
        // stays. A remembered control that is enabled again counts as stale and is replaced.
        HWND top = hWnd->parent;
        // Qt passes the focus on as each control is disabled; keep the first owner.
        if (!bEnable && top && w->hasFocus() && (!top->focusBeforeDisable || top->focusBeforeDisable->isEnabled()))
            top->focusBeforeDisable = w;
        w->setEnabled(bEnable != FALSE);
        // Re-enabling the remembered control uses up the record either way, but the focus returns
        // only if no widget or just the window itself holds it. A control that has gained the
        // focus meanwhile keeps it.
        if (bEnable && top && top->focusBeforeDisable == w) {
            top->focusBeforeDisable = nullptr;
            QWidget* focus = QApplication::focusWidget();
            if (!focus || focus == w->window()) w->setFocus(Qt::OtherFocusReason);
        }
    });
    return wasDisabled;
}

BOOL AfxIsWindowVisible(HWND hWnd) {
    BOOL result = FALSE;
    if (!hWnd) return FALSE;
    RunOnUiThread([&] { result = hWnd->widget && hWnd->widget->isVisible(); });
    return result;
}

// The handles are copied on the UI thread first, so a callback that changes the child lists does
// not disturb the loop. A callback returning FALSE ends the enumeration, yet the result is still
// TRUE.
BOOL AfxEnumChildWindows(HWND hWndParent, AFX_ENUMCHILDPROC proc, LPARAM lParam) {
    if (!hWndParent) return FALSE;
    std::vector<HWND> children;
    RunOnUiThread([&] { CollectDescendants(hWndParent, children); });
    // The callback runs on the caller's thread, as Win32 does.
    for (HWND child : children)
        if (!proc(child, lParam)) break;
    return TRUE;
}

int AfxGetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        int value = 0;
        RunOnUiThread([&] {
            if (QScreen* screen = QGuiApplication::primaryScreen())
                value = nIndex == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
        });
        // Stays 0 when there is no primary screen.
        return value;
    }
    default:
        return 0;
    }
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    return AfxEnableWindow(m_hWnd, bEnable);
}

BOOL CWnd::IsWindowEnabled() const {
    return AfxIsWindowEnabled(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const {
    return AfxIsWindowVisible(m_hWnd);
}

void CWnd::SetWindowText(const char* lpszString) {
    HWND h = m_hWnd;
    if (!h) return;
    const QString text = FromNarrow(lpszString);
    RunOnUiThread([&] {
        QWidget* w = h->widget;
        if (!w) return;
        // The widget's class decides what its text is. Whatever is not an edit box, label or push
        // button gets a window title, which is how dialogs are handled; GetWindowText tests in the
        // same order.
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(text);
            // setText leaves the cursor at the end, which would scroll a long text to its tail;
            // position 0 shows its beginning.
            edit->setCursorPosition(0);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            SetStaticText(label, text);
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            button->setText(text);
        } else {
            w->setWindowTitle(text);
        }
    });
}

CString CWnd::GetWindowText() const {
    HWND h = m_hWnd;
    QString text;
    if (!h) return CString();
    RunOnUiThread([&] {
        QWidget* w = h->widget;
        if (!w) return;
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            text = edit->text();
        else if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(w))
            text = button->text();
        else
            text = w->windowTitle();
    });
    return CString(ToNarrow(text));
}

int CWnd::GetDlgCtrlID() const {
    return m_hWnd ? m_hWnd->id : 0;
}

// Searches direct children only, in creation order, so the first one wins when several share an
// id. An id that is not found leaves null, which FromHandle passes through.
CWnd* CWnd::GetDlgItem(int nID) const {
    HWND found = nullptr;
    if (!m_hWnd) return nullptr;
    HWND h = m_hWnd;
    RunOnUiThread([&] {
        for (HWND child : h->children)
            if (child->id == nID) {
                found = child;
                break;
            }
    });
    return FromHandle(found);
}

CWnd* CWnd::GetFocus() {
    // Only windows of our own dialogs have records; find the focused one.
    CWnd* result = nullptr;
    RunOnUiThread([&] {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return;
        // A focused widget without this property has no window record, and the result stays null.
        // The property holds the record's address as an integer.
        QVariant v = focus->property("kq308.hwnd");
        // FromHandle calls RunOnUiThread again, which runs at once here because this is already
        // the UI thread.
        if (v.isValid()) result = CWnd::FromHandle(reinterpret_cast<HWND>(v.value<quintptr>()));
    });
    return result;
}

void CWnd::GetClientRect(CRect* lpRect) const {
    HWND h = m_hWnd;
    *lpRect = CRect();
    if (!h) return;
    RunOnUiThread([&] {
        if (h->widget) *lpRect = CRect(0, 0, h->widget->width(), h->widget->height());
    });
}

void CWnd::GetWindowRect(CRect* lpRect) const {
    HWND h = m_hWnd;
    *lpRect = CRect();
    if (!h) return;
    RunOnUiThread([&] {
        QWidget* w = h->widget;
        if (!w) return;
        // pos() of a child is relative to its parent, so children need mapping to screen
        // coordinates.
        const QPoint topLeft = w->isWindow() ? w->pos() : w->mapToGlobal(QPoint(0, 0));
        *lpRect = CRect(topLeft.x(), topLeft.y(), topLeft.x() + w->width(), topLeft.y() + w->height());
    });
}

BOOL CWnd::IsIconic() const {
    BOOL result = FALSE;
    HWND h = m_hWnd;
    if (!h) return FALSE;
    RunOnUiThread([&] { result = h->widget && h->widget->isMinimized(); });
    return result;
}

// Centres on the given owner, else on the parent widget. An owner that is not visible is passed
// over for the screen's available area.
void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    HWND h = m_hWnd;
    if (!h) return;
    RunOnUiThread([&] {
        QWidget* w = h->widget;
        if (!w) return;
        QWidget* owner = pAlternateOwner ? WidgetOf(pAlternateOwner) : w->parentWidget();
        QRect area;
        if (owner && owner->isVisible()) {
            area = owner->window()->frameGeometry();
        } else {
            QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
            if (screen) area = screen->availableGeometry();
        }
        // With no screen to measure there is nothing to centre on, and the window stays where it
        // is.
        if (area.isNull()) return;
        const QSize size = w->frameGeometry().size().expandedTo(w->size());
        // QRect::center() rounds down because the right edge is left + width - 1, and the added
        // point makes up for it. In an area of 100 by 100 at the origin the centre is (49, 49); a
        // 40 by 20 window goes to (49 - 20 + 1, 49 - 10 + 1) = (30, 40), with equal margins on
        // both sides.
        w->move(area.center() - QPoint(size.width() / 2, size.height() / 2) + QPoint(1, 1));
    });
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    HWND h = m_hWnd;
    UINT_PTR result = 0;
    if (!h) return 0;
    RunOnUiThread([&] {
        QWidget* w = h->widget;
        if (!w) return;
        // Setting an id that is already running replaces its timer. The old Qt timer must be
        // killed first, since overwriting the map entry would leave it ticking with no id left to
        // stop it.
        if (auto it = h->timers.find(nIDEvent); it != h->timers.end()) {
            w->killTimer(it->second);
            h->timers.erase(it);
        }
        // As with SetTimer, an interval beyond the largest one is the largest
        // one, not a negative int the timer refuses.
        const UINT interval = std::clamp<UINT>(nElapse, 1, std::numeric_limits<int>::max());
        // Qt's default coarse timers may be off by about 5 percent; a precise one keeps to
        // milliseconds. An elapse of 0 has become 1 by now.
        const int qtId = w->startTimer(static_cast<int>(interval), Qt::PreciseTimer);
        // Qt returns 0 when it could not start a timer; nothing is recorded and the caller gets 0.
        if (qtId == 0) return;
        h->timers[nIDEvent] = qtId;
        result = nIDEvent == 0 ? 1 : nIDEvent;
    });
    return result;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    HWND h = m_hWnd;
    BOOL result = FALSE;
    if (!h) return FALSE;
    RunOnUiThread([&] {
        auto it = h->timers.find(nIDEvent);
        if (it == h->timers.end()) return;
        if (h->widget) h->widget->killTimer(it->second);
        // The entry goes even when the widget no longer exists, so a second call for the same id
        // returns FALSE.
        h->timers.erase(it);
        result = TRUE;
    });
    return result;
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    HWND h = m_hWnd;
    CMenu* result = nullptr;
    if (!h || h->kind != WindowKind::Dialog) return nullptr;
    RunOnUiThread([&] {
        // Reverting assigns into the existing HMENU__ rather than replacing it, because the CMenu
        // object holds its address. A CMenu obtained earlier therefore refers to the restored
        // items. The reverting call itself returns null.
        if (bRevert) h->systemMenu = DefaultSystemMenu();
        if (!h->systemMenuObject) h->systemMenuObject = std::make_unique<CMenu>(&h->systemMenu);
        result = bRevert ? nullptr : h->systemMenuObject.get();
    });
    return result;
}
