// Message boxes and file dialogs: real Qt dialogs, shown on the UI thread
// (a worker that asks waits), after the test hooks had their say.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "ui/CFileDialog.h"
#include "ui/TestHooks.h"
#include "ui/qt/QtWindow.h"

using namespace ui::qtbackend;

// The request is built on the calling thread, because IsUiThread must tell who asked. The box
// itself runs inside RunOnUiThread and leaves the pressed button in result, which is captured by
// reference.
int CWnd::MessageBox(const char* lpszText, const char* lpszCaption, UINT nType) {
    const ui::test::MessageBoxRequest request =
        ui::test::MakeMessageBoxRequest(*this, lpszText, lpszCaption, nType, !IsUiThread());
    int result = IDOK;
    RunOnUiThread([&] {
        if (ui::test::AnswerMessageBox(request, result)) return;
        QMessageBox box(WidgetOf(this));
        box.setWindowTitle(FromNarrow(request.caption));
        box.setText(FromNarrow(request.text));
        // Without this Qt would guess the format, and a text with tags in it could be shown as
        // rich text.
        box.setTextFormat(Qt::PlainText);
        // The type packs two choices: bits 4 to 7 pick the icon, bits 0 to 3 the buttons. With
        // Win32's values MB_YESNO | MB_ICONQUESTION is 0x24, so 0x20 selects the icon here and
        // 0x04 the buttons below.
        switch (nType & 0xF0) {
        case MB_ICONSTOP:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
        }
        switch (nType & 0x0F) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        // Button sets other than the two above are shown with OK alone.
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        }
        box.setWindowModality(Qt::ApplicationModal);
        switch (box.exec()) {
        case QMessageBox::Cancel:
            result = IDCANCEL;
            break;
        case QMessageBox::Yes:
            result = IDYES;
            break;
        case QMessageBox::No:
            result = IDNO;
            break;
        default:
            // Reached for OK and for a box that ended without a click. The latter counts as Cancel
            // if the box offered Cancel, otherwise as OK.
            result = (nType & 0x0F) == MB_OKCANCEL && box.clickedButton() == nullptr ? IDCANCEL : IDOK;
            break;
        }
    });
    return result;
}

namespace {

// Windows patterns in Qt's syntax: "*.*" means every file there.
QString QtPatterns(const CString& patterns) {
    // "*.txt; *.*" becomes "*.txt *": Qt separates patterns by spaces, and empty parts are
    // dropped.
    QStringList list = FromNarrow(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : list) {
        p = p.trimmed();
        if (p == QStringLiteral("*.*")) p = QStringLiteral("*");
    }
    return list.join(QLatin1Char(' '));
}

}  // namespace

// Returns TRUE only when a file was chosen; on cancel m_strPathName keeps its old value.
BOOL CFileDialog::RunNativeDialog() {
    BOOL confirmed = FALSE;
    RunOnUiThread([&] {
        QFileDialog dialog(WidgetOf(m_pParentWnd));
        dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(m_bOpenFileDialog ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // Qt asks before overwriting by default, while the Win32 flag has to request it.
        if (!m_bOpenFileDialog && !(m_dwFlags & OFN_OVERWRITEPROMPT))
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        QStringList filters;
        for (const Filter& f : ParseFilter(m_strFilter)) {
            QString description = FromNarrow(f.description);
            // The description names its patterns already; give Qt the patterns it understands.
            if (description.endsWith(QLatin1Char(')')) && description.contains(QLatin1Char('(')))
                description = description.left(description.lastIndexOf(QLatin1Char('('))).trimmed();
            // Qt reads the patterns from the last parentheses, so they are rebuilt: "Text (*.txt)"
            // with "*.txt;*.log" becomes "Text (*.txt *.log)". Passing both values in one arg call
            // keeps a "%2" inside the description from being replaced.
            filters << QStringLiteral("%1 (%2)").arg(description, QtPatterns(f.patterns));
        }
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.front());
        }
        if (const CString suffix = GetDefaultSuffix(); !suffix.empty()) dialog.setDefaultSuffix(FromNarrow(suffix));
        if (!m_strFileName.empty()) {
            const QFileInfo initial(FromNarrow(m_strFileName));
            // If the directory is missing, the dialog keeps its own starting directory and still
            // gets the file name.
            if (initial.dir().exists()) dialog.setDirectory(initial.absolutePath());
            dialog.selectFile(initial.fileName());
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            // encodeName yields the bytes that file system calls expect.
            m_strPathName = CString(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
            confirmed = TRUE;
        }
    });
    return confirmed;
}
