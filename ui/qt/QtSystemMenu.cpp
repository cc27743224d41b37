// The dialog's system menu, which on Linux is its context menu: the popup,
// how its choice becomes a WM_SYSCOMMAND, and the keys that open it.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

#include "ui/qt/QtWindow.h"

namespace ui::qtbackend {

namespace {

// Win32 menu texts carry their accelerator after a tab ("&Close\tAlt+F4").
// Qt takes the whole text as the item's accessible name; as a shortcut the
// accelerator is still drawn in the menu's shortcut column, and assistive
// technologies get it as the item's key binding.
QAction* AddItem(QMenu& menu, const HMENU__::Item& item) {
    const std::size_t tab = item.text.find('\t');
    QAction* action = menu.addAction(FromNarrow(item.text.substr(0, tab).c_str()));
    if (tab != std::string::npos) {
        action->setShortcut(QKeySequence(FromNarrow(item.text.substr(tab + 1).c_str()), QKeySequence::PortableText));
        // Shown and told, not a second binding: confined to the menu, it never
        // competes with the window's own keys.
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    action->setData(QVariant::fromValue<quintptr>(item.id));
    action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    return action;
}

// Styles with menu-bar Alt navigation (SH_MenuBar_AltKeyNavigation, Fusion's
// among them) close a popup on the Alt key. The dialog has no menu bar, and
// Alt+Space must leave the menu open once Alt is let go.
class KeepOpenOnAlt : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void ShowSystemMenu(HWND dialog, QWidget* window, const QPoint& globalPos) {
    QMenu menu(window);
    for (const HMENU__::Item& item : dialog->systemMenu.items) {
        if (item.flags & MF_SEPARATOR)
            menu.addSeparator();
        else
            AddItem(menu, item);
    }
    KeepOpenOnAlt keepOpen;
    menu.installEventFilter(&keepOpen);

    // exec() returns only an item chosen through the menu's own mouse and key
    // handling. An item triggered directly (QAction::trigger, which is what an
    // assistive technology's Press action does) must act like a click: it
    // closes the menu and its command runs once exec() has returned, outside
    // the caller's request.
    QAction* chosen = nullptr;
    QObject::connect(&menu, &QMenu::triggered, &menu, [&](QAction* action) {
        if (!chosen) chosen = action;
        menu.close();
    });
    if (QAction* clicked = menu.exec(globalPos); !chosen) chosen = clicked;
    if (chosen) Deliver(dialog, WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().value<quintptr>()), 0);
}

void InstallSystemMenuKeys(HWND dialog, QWidget* window) {
    // Alt+Space opens the system menu at the window's corner, as on Windows.
    auto* altSpace = new QShortcut(QKeySequence(QStringLiteral("Alt+Space")), window);
    QObject::connect(altSpace, &QShortcut::activated, window,
                     [dialog, window] { ShowSystemMenu(dialog, window, window->mapToGlobal(QPoint(0, 0))); });

    // Shift+F10 does what the Menu key does: a keyboard context-menu request
    // to the focused control, which falls through to the dialog (and so to
    // this menu) unless the control has a menu of its own, as the edit box has.
    auto* shiftF10 = new QShortcut(QKeySequence(QStringLiteral("Shift+F10")), window);
    QObject::connect(shiftF10, &QShortcut::activated, window, [window] {
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != window) target = window;
        if (!target->isEnabled()) return;
        const QPoint pos = target->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos),
                                  QApplication::keyboardModifiers());
        QApplication::sendEvent(target, &request);
    });
}

}  // namespace ui::qtbackend
