// The dialog as assistive technologies and the keyboard reach it: every route
// to the context menu, its About item chosen the way a screen reader's Press
// action chooses it, and the names and key bindings they read.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "GuiFixture.h"
#include "ui/qt/QtWindow.h"

namespace kq308::guitest {
namespace {

using Accessibility = DialogTest;

QAction* FindAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Window shortcuts act in the active window only; the offscreen platform
// does not give the activation back after a popup or a modal box.
bool Activate(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 60000);  // the limit only catches a hang
}

TEST_F(Accessibility, EveryRouteOpensTheContextMenuAndItsTriggeredAboutItemActsLikeAClick) {
    enum class Route { RightClick, MenuKey, ShiftF10, AltSpace };
    const struct {
        Route route;
        const char* name;
    } routes[] = {
        {Route::RightClick, "right click"},
        {Route::MenuKey, "Menu key"},
        {Route::ShiftF10, "Shift+F10"},
        {Route::AltSpace, "Alt+Space, then Alt released"},
    };
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        QWidget* window = ui::qtbackend::WidgetOf(&dlg);
        QWidget* download = Widget(dlg, IDOK);
        for (const auto& r : routes) {
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(Activate(window));
            download->setFocus();
            const int aboutBefore = m_nAboutShown;
            bool menuShown = false, closedByTrigger = false, openAfterAlt = true;
            OnNextModal<QMenu>([&](QMenu* menu) {
                menuShown = true;
                if (r.route == Route::AltSpace) {
                    // Alt is let go once the menu is up; the menu stays.
                    QTest::keyPress(menu, Qt::Key_Alt, Qt::AltModifier);
                    QTest::keyRelease(menu, Qt::Key_Alt, Qt::NoModifier);
                    openAfterAlt = menu->isVisible();
                }
                QAction* about = FindAction(menu, QStringLiteral("About Tarvik(&A)..."));
                if (!about) {
                    menu->close();
                    return;
                }
                // What an assistive technology's Press action does.
                about->trigger();
                closedByTrigger = !menu->isVisible();
                if (!closedByTrigger) menu->close();
            });
            switch (r.route) {
            case Route::RightClick: {
                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
                QApplication::sendEvent(window, &event);
                break;
            }
            case Route::MenuKey: {
                // As the platform delivers the Menu key: a keyboard request to the focused control.
                const QPoint centre = download->rect().center();
                QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, download->mapToGlobal(centre));
                QApplication::sendEvent(download, &event);
                break;
            }
            case Route::ShiftF10:
                QTest::keyClick(download, Qt::Key_F10, Qt::ShiftModifier);
                break;
            case Route::AltSpace:
                QTest::keyClick(download, Qt::Key_Space, Qt::AltModifier);
                break;
            }
            EXPECT_TRUE(menuShown);
            EXPECT_TRUE(closedByTrigger) << "the menu stayed open";
            EXPECT_TRUE(openAfterAlt);
            EXPECT_EQ(m_nAboutShown, aboutBefore + 1) << "no About box";
        }

        // Shift+F10 in the edit box gives the box's own menu, as the Menu key does.
        bool editMenuShown = false, editMenuHasAbout = true;
        OnNextModal<QMenu>([&](QMenu* menu) {
            editMenuShown = true;
            editMenuHasAbout = FindAction(menu, QStringLiteral("About Tarvik(&A)...")) != nullptr;
            menu->close();
        });
        QWidget* edit = Widget(dlg, IDC_EDIT_FILENAME);
        ASSERT_TRUE(Activate(window));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F10, Qt::ShiftModifier);
        PumpUntil([&] { return editMenuShown; });
        EXPECT_TRUE(editMenuShown);
        EXPECT_FALSE(editMenuHasAbout);
        EXPECT_TRUE(dlg.IsModalRunning());
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(m_nAboutShown, 4);
}

TEST_F(Accessibility, ControlsAreNamedByTheirLabelsAndMenuItemsNameTheirShortcutAsAKeyBinding) {
    struct Item {
        QString name;
        QString keys;
    };
    std::vector<Item> items;
    QKeySequence closeShortcut;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        LoadBin(dlg, {0x01, 0x02});
        const struct {
            int id;
            const char* name;
            const char* label;
        } named[] = {
            {IDC_EDIT_FILENAME, "File Name", "File Name:"},
            {IDC_STATIC_CHECKSUM, "Checksum", "Checksum:"},
            {IDC_PROGRESS, "Progress", "Progress:"},
            {IDOK, "Download", nullptr},  // buttons keep their own text
            {IDC_STATIC_PERCENT, "", nullptr},
        };
        for (const auto& n : named) {
            SCOPED_TRACE(n.id);
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Widget(dlg, n.id));
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->text(QAccessible::Name), QString::fromUtf8(n.name));
            const auto labels = control->relations(QAccessible::Label);
            if (n.label) {
                ASSERT_EQ(labels.size(), 1);
                EXPECT_EQ(labels[0].first->text(QAccessible::Name), QString::fromUtf8(n.label));
            } else {
                EXPECT_TRUE(labels.isEmpty());
            }
        }
        // The checksum's value stays readable beside its name, and follows it.
        QAccessibleInterface* checksum = QAccessible::queryAccessibleInterface(Widget(dlg, IDC_STATIC_CHECKSUM));
        EXPECT_EQ(checksum->text(QAccessible::Description), "0003");
        LoadBin(dlg, {0xAB});
        EXPECT_EQ(checksum->text(QAccessible::Description), "00AB");

        OnNextModal<QMenu>([&](QMenu* menu) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
            for (int i = 0; accessible && i < accessible->childCount(); ++i) {
                QAccessibleInterface* child = accessible->child(i);
                // The accelerator is what the AT-SPI bridge gives as the key binding.
                items.push_back({child->text(QAccessible::Name), child->text(QAccessible::Accelerator)});
            }
            if (QAction* close = FindAction(menu, QStringLiteral("&Close"))) closeShortcut = close->shortcut();
            menu->close();
        });
        ASSERT_TRUE(Activate(ui::qtbackend::WidgetOf(&dlg)));
        QTest::keyClick(Widget(dlg, IDOK), Qt::Key_F10, Qt::ShiftModifier);
        dlg.EndDialog(IDCANCEL);
    });
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "Close");
    EXPECT_EQ(items[0].keys, "Alt+F4");
    EXPECT_EQ(items[2].name, "About Tarvik(A)...");
    // Still drawn in the menu's shortcut column.
    EXPECT_EQ(closeShortcut, QKeySequence(Qt::ALT | Qt::Key_F4));
}

}  // namespace
}  // namespace kq308::guitest
