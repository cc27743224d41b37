// The real Qt dialogs behind the framework (no test responders): the file
// dialogs, the message box a worker asks for, and the context menu that
// carries the About item.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>

#include <fstream>

#include "GuiFixture.h"
#include "ui/qt/QtWindow.h"

namespace kq308::guitest {
namespace {

class RealDialogs : public DialogTest {
protected:
    // The base installs its responders first, then the two that would replace real dialogs are
    // removed. The virtual devices and the default About handler stay in place.
    void SetUp() override {
        DialogTest::SetUp();
        ui::test::SetFileDialogResponder(nullptr);
        ui::test::SetMessageBoxResponder(nullptr);
    }
};

TEST_F(RealDialogs, SaveAsIsASaveDialogThatConfirmsOverwritingAndOpenIsAnOpenDialog) {
    const std::string saved = TempPath("saved");
    bool saveMode = false, confirms = false, openMode = false;
    QString saveSuffix, openSuffix;
    QStringList filters;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        // Armed before the command, which blocks in the file dialog's own loop until something
        // closes it. The timer fires inside that loop.
        OnNextModal<QFileDialog>([&](QFileDialog* file) {
            saveMode = file->acceptMode() == QFileDialog::AcceptSave;
            confirms = !file->testOption(QFileDialog::DontConfirmOverwrite);
            saveSuffix = file->defaultSuffix();
            filters = file->nameFilters();
            file->selectFile(QString::fromStdString(saved));
            // accept is a protected slot of QFileDialog, so it is invoked by name through the
            // meta-object.
            QMetaObject::invokeMethod(file, "accept");
        });
        Command(dlg, IDC_BUTTON_SAVEAS);
        OnNextModal<QFileDialog>([&](QFileDialog* file) {
            openMode = file->acceptMode() == QFileDialog::AcceptOpen && file->fileMode() == QFileDialog::ExistingFile;
            openSuffix = file->defaultSuffix();
            // Cancelling is enough here, as only the dialog's settings are checked.
            file->reject();
        });
        Command(dlg, IDC_BUTTON_OPENBIN);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(saveMode);
    EXPECT_TRUE(confirms);
    EXPECT_EQ(saveSuffix, "bin");
    EXPECT_EQ(filters, QStringList({"KQ308 Firmware Update File (*.bin)", "All files (*)"}));
    EXPECT_TRUE(openMode);
    EXPECT_EQ(openSuffix, "bin");
    // The default extension was added to the name typed without one.
    std::ifstream file(saved + ".bin", std::ios::binary);
    EXPECT_TRUE(file.good());
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(RealDialogs, TheWorkersMessageBoxIsOwnedByTheDialogAndCarriesTheAppName) {
    // A device is attached but no file is chosen, so the job ends with the message about the
    // missing file.
    Attach("primary");
    QString title, text;
    bool onlyOk = false, ownedByDialog = false;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        OnNextModal<QMessageBox>([&](QMessageBox* box) {
            // Everything is copied out before the click at the end, which closes the box.
            title = box->windowTitle();
            text = box->text();
            onlyOk = box->buttons().size() == 1 && box->standardButtons() == QMessageBox::Ok;
            ownedByDialog = box->parentWidget() == ui::qtbackend::WidgetOf(&dlg);
            box->button(QMessageBox::Ok)->click();
        });
        Command(dlg, IDOK);
        // The wait pumps messages, which lets the poll timer fire and answer the box. A failed
        // assertion leaves only this lambda, and RunDialog then ends the dialog.
        ASSERT_TRUE(WaitJobEnd(dlg));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(title, QString::fromLocal8Bit(AfxGetAppName()));
    EXPECT_EQ(text, "You must select a file!");
    EXPECT_TRUE(onlyOk);
    EXPECT_TRUE(ownedByDialog);
}

TEST_F(RealDialogs, TheContextMenuEndsWithTheAboutItemThatOpensTheAboutBox) {
    QStringList items;
    RunDialog([&](CKQ308UpdaterDlg& dlg) {
        OnNextModal<QMenu>([&](QMenu* menu) {
            QAction* about = nullptr;
            for (QAction* action : menu->actions()) {
                items << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (action->text() == QStringLiteral("About Tarvik(&A)...")) about = action;
            }
            // Without the item the menu must still be closed, or its loop would keep the test
            // waiting. The expectations on items then report what was missing.
            if (!about) {
                menu->close();
                return;
            }
            // Choose it as a user does: highlight, then Enter.
            menu->setActiveAction(about);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
        });
        QWidget* window = ui::qtbackend::WidgetOf(&dlg);
        // The event is sent straight to the window, so it needs both the local point and the same
        // point in screen coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(window, &event);
        dlg.EndDialog(IDCANCEL);
    });
    // Guards the index size() - 2 below and also demands at least one entry ahead of the separator
    // and the About item.
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items.back(), "About Tarvik(&A)...");
    EXPECT_EQ(items[items.size() - 2], "-");
    // The fixture's default m_OnAbout counts the About box and closes it, so the command really
    // opened one.
    EXPECT_EQ(m_nAboutShown, 1);
}

}  // namespace
}  // namespace kq308::guitest
