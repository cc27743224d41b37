// Screenshots of the real dialog (scripts/screenshots runs it under Xvfb):
// idle, with an image loaded, during a download to the virtual device, the
// message box that ends it, and the About box.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <string>

#include "app/AboutDlg.h"
#include "app/KQ308UpdaterDlg.h"
#include "ui/TestHooks.h"
#include "ui/qt/QtWindow.h"

namespace {

std::string g_outDir;
std::string g_image;
// Counts pictures that could not be saved. One failure does not stop the run, but it turns the
// exit code into 1.
int g_failures = 0;

void Grab(QWidget* widget, const char* name) {
    const std::string path = g_outDir + "/" + name;
    // A null widget counts as a failure too, and the short circuit keeps grab from being called on
    // it.
    if (!widget || !widget->grab().save(QString::fromStdString(path))) {
        std::fprintf(stderr, "cannot save %s\n", path.c_str());
        ++g_failures;
        return;
    }
    std::printf("%s\n", path.c_str());
}

void Command(CDialog& dlg, int id) {
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Runs fn once from the event loop, also from the nested loop of a modal dialog. With the
// application as context, a call still pending when it is destroyed is dropped.
void Later(int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, QApplication::instance(), std::move(fn));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR IMAGE.hex\n", argv[0]);
        return 2;
    }
    g_outDir = argv[1];
    g_image = argv[2];
    CWinApp app("KQ308Updater");
    AfxWinInit(argc, argv);

    ui::test::SetFileDialogResponder([](const ui::test::FileDialogRequest&, CString& path) {
        // Every file dialog gets the image from the command line, made absolute so that it does
        // not depend on the current directory.
        path = QFileInfo(QString::fromStdString(g_image)).absoluteFilePath().toStdString();
        return true;
    });
    CKQ308UpdaterDlg dlg;
    app.m_pMainWnd = &dlg;
    ui::test::SetDialogShownObserver([&](CDialog& shown) {
        if (shown.GetTemplateID() == IDD_ABOUTBOX) {
            Later(400, [&shown] {
                Grab(ui::qtbackend::WidgetOf(&shown), "6-about.png");
                shown.EndDialog(IDOK);
            });
            return;
        }
        // Each step schedules the next from the dialog's own loop: idle at 400 ms, image loaded at
        // about 600 ms, and the download picture 3000 ms after the start command, near 3600 ms.
        Later(400, [&] {
            Grab(ui::qtbackend::WidgetOf(&dlg), "1-idle.png");
            Command(dlg, IDC_BUTTON_OPENHEX);
            Later(200, [&] {
                Grab(ui::qtbackend::WidgetOf(&dlg), "2-image-loaded.png");
                Command(dlg, IDOK);
                Later(3000, [&] { Grab(ui::qtbackend::WidgetOf(&dlg), "3-downloading.png"); });
            });
        });
    });
    // The real message box that ends the job, then the About box.
    auto* poll = new QTimer(QApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        // The main dialog is modal as well, and the cast to QMessageBox passes over it until the
        // box is on top.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopped at once, as further ticks during the 300 ms delay would handle the same box
        // again.
        poll->stop();
        // box is captured by value, because this callback's local variable is gone when the
        // delayed call runs.
        Later(300, [&, box] {
            Grab(box, "4-message.png");
            std::printf("message: %s\n", box->text().toLocal8Bit().constData());
            box->accept();
            Later(300, [&] {
                // The About item, chosen from the context menu as a user does.
                auto* menuPoll = new QTimer(QApplication::instance());
                QObject::connect(menuPoll, &QTimer::timeout, [menuPoll] {
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    if (!menu || !menu->isVisible() || menu->actions().isEmpty()) return;
                    menuPoll->stop();
                    Grab(menu, "5-context-menu.png");
                    // The item is picked by position, so About has to stay the last action of the
                    // menu.
                    menu->setActiveAction(menu->actions().back());
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(menu, &enter);
                });
                // Started before the event below is sent, so the timer can fire while the menu's
                // own loop runs.
                menuPoll->start(50);
                QWidget* window = ui::qtbackend::WidgetOf(&dlg);
                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 180),
                                        window->mapToGlobal(QPoint(20, 180)));
                QApplication::sendEvent(window, &event);
                Later(300, [&] { dlg.EndDialog(IDCANCEL); });
            });
        });
    });
    // The timer has to be running before DoModal, which returns only when the last step ends the
    // dialog.
    poll->start(100);
    dlg.DoModal();
    app.m_pMainWnd = nullptr;
    ui::test::SetDialogShownObserver(nullptr);
    ui::test::SetFileDialogResponder(nullptr);
    AfxWinTerm();
    return g_failures ? 1 : 0;
}
