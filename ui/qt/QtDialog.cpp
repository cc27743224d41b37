// CDialog on QDialog: windows built from the res/ templates, laid out in
// dialog units, with the modal loop and the dialog's own keys and close box.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "res/DialogTemplate.h"
#include "res/i18n/Tr.h"
#include "ui/CDialog.h"
#include "ui/CWinApp.h"
#include "ui/TestHooks.h"
#include "ui/qt/QtWindow.h"

using namespace ui::qtbackend;
namespace rs = kq308::res::style;

namespace {

class KqDialog;

}  // namespace

// State of one DoModal run. The records hold the window data that KqDialog and the button handlers
// reach through raw pointers, so they must outlive the widgets.
struct CDialog::Impl {
    std::vector<std::unique_ptr<HWND__>> records;  // [0] is the dialog
    KqDialog* window = nullptr;                    // owned by the QDialog tree below
    std::unique_ptr<QDialog> owner;
    bool running = false;
    // Tells DoModal that EndDialog was called, even if that happened before the modal loop began.
    bool endRequested = false;
    int result = -1;
};

namespace {

// Translates Qt's events into Win32 messages for the dialog's record. Neither the close box nor
// Escape closes the window here; that is left to EndDialog, whose call to done() bypasses these
// overrides.
class KqDialog : public QDialog {
public:
    KqDialog(HWND record, QWidget* parent) : QDialog(parent), m_record(record) {}

protected:
    void timerEvent(QTimerEvent* event) override {
        // Qt hands out its own timer ids, so the program's id is looked up here. The loop is left
        // right after delivery, because the handler may change the timer list being walked.
        for (const auto& [id, qtId] : m_record->timers)
            if (qtId == event->timerId()) {
                Deliver(m_record, WM_TIMER, id, 0);
                return;
            }
        QDialog::timerEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // The close box is a system command; the dialog decides.
        event->ignore();
        Deliver(m_record, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void reject() override {  // Escape
        Deliver(m_record, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    // Return still works: QDialog's key handling clicks the default button, which sends its
    // WM_COMMAND.
    void accept() override {}
    void contextMenuEvent(QContextMenuEvent* event) override { ShowSystemMenu(m_record, this, event->globalPos()); }
    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        QPainter painter(this);
        m_record->painting = true;
        // The painter lives on this stack frame, so the record may refer to it only while WM_PAINT
        // is handled. CPaintDC picks it up from there, and what it draws lands on top of the
        // background painted above.
        m_record->painter = &painter;
        Deliver(m_record, WM_PAINT, 0, 0);
        m_record->painter = nullptr;
        m_record->painting = false;
    }

private:
    HWND m_record;
};

// Converts template units to pixels: a horizontal unit is a quarter of baseX, a vertical one an
// eighth of baseY. Adding half the divisor rounds to the nearest pixel: with baseX 6, 7 units are
// 44 / 4 = 11.
struct DialogUnits {
    int baseX;
    int baseY;
    int X(int dlu) const { return (dlu * baseX + 2) / 4; }
    int Y(int dlu) const { return (dlu * baseY + 4) / 8; }
};

// The dialog font's base units, as Win32 computes them: the average width of
// the Latin letters and the character cell height.
DialogUnits UnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Averages 52 letters in two steps to round halves up: a width of 338 gives 13, then 14 / 2 =
    // 7 for an average of 6.5.
    return {(width / 26 + 1) / 2, metrics.height()};
}

QFont FontOf(const kq308::res::DialogTemplate& t) {
    QFont font(QString::fromUtf8(t.linuxFaceName));
    font.setPointSize(t.pointSize);
    // Only two weights are told apart: 600 comes out normal, 700 bold.
    font.setWeight(t.weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(t.italic);
    return font;
}

// Creates the widget for one template item and records its kind. The parent owns the widget. A
// class that is not button, edit or progress becomes a label.
QWidget* CreateControl(const kq308::res::DialogItemTemplate& item, HWND record, QWidget* parent) {
    const char* source = item.text ? item.text : "";
    const QString text = QString::fromUtf8(kq308::i18n::Tr(source));
    const std::string cls = item.className;
    if (cls == kq308::res::kClassButton) {
        auto* button = new QPushButton(text, parent);
        record->kind = WindowKind::Button;
        if ((item.style & 0x0F) == rs::kBsDefPushButton) button->setDefault(true);
        // Without the tab stop style the Tab key passes the button by, but a click still focuses
        // it.
        if (!(item.style & rs::kWsTabStop)) button->setFocusPolicy(Qt::ClickFocus);
        return button;
    }
    if (cls == kq308::res::kClassEdit) {
        auto* edit = new QLineEdit(text, parent);
        record->kind = WindowKind::Edit;
        edit->setFrame((item.style & rs::kWsBorder) != 0);
        return edit;
    }
    if (cls == kq308::res::kClassProgress) {
        auto* bar = new QProgressBar(parent);
        record->kind = WindowKind::Progress;
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    auto* label = new QLabel(parent);
    record->kind = WindowKind::Static;
    label->setTextFormat(Qt::PlainText);
    if ((item.style & rs::kSsTypeMask) == rs::kSsIcon) {
        // With no application object or no such icon the label stays empty.
        if (HICON icon = AfxGetApp() ? AfxGetApp()->LoadIcon(item.textResourceId) : nullptr) {
            label->setPixmap(icon->icon.pixmap(32, 32));
        }
        return label;
    }
    label->setText(text);
    Qt::Alignment alignment = (item.style & rs::kSsTypeMask) == rs::kSsCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    alignment |= (item.style & rs::kSsCenterImage) ? Qt::AlignVCenter : Qt::AlignTop;
    label->setAlignment(alignment);
    if (item.style & rs::kSsSunken) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
    }
    return label;
}

}  // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd), m_pImpl(std::make_unique<Impl>()) {}

CDialog::~CDialog() = default;

BOOL CDialog::IsModalRunning() const {
    return m_pImpl->running ? TRUE : FALSE;
}

// Before the loop runs, as in a WM_INITDIALOG handler, this just stores the result, and DoModal
// then skips showing the dialog. During the loop done() ends it. If called more than once, the
// last result counts.
void CDialog::EndDialog(int nResult) {
    Impl* impl = m_pImpl.get();
    RunOnUiThread([&] {
        impl->result = nResult;
        impl->endRequested = true;
        if (impl->window && impl->running) impl->window->done(nResult);
    });
}

// Builds the window from its template, runs it and takes it down again before returning. Gives -1
// if the template is unknown, there is no QApplication, or the caller is not on the UI thread.
INT_PTR CDialog::DoModal() {
    const kq308::res::DialogTemplate* t = kq308::res::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
    if (!t || !QApplication::instance() || !IsUiThread()) return -1;
    Impl& impl = *m_pImpl;
    // Drops the previous run's result and flags, so one CDialog can be shown repeatedly.
    impl = Impl{};

    QWidget* ownerWidget = WidgetOf(GetModalOwner());

    auto dialogRecord = std::make_unique<HWND__>();
    HWND dlg = dialogRecord.get();
    dlg->kind = WindowKind::Dialog;
    dlg->id = 0;
    dlg->systemMenu = DefaultSystemMenu();
    auto window = std::make_unique<KqDialog>(dlg, ownerWidget);
    impl.window = window.get();
    dlg->widget = window.get();
    window->setProperty("kq308.hwnd", QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(dlg)));
    impl.records.push_back(std::move(dialogRecord));

    const QFont font = FontOf(*t);
    window->setFont(font);
    const DialogUnits du = UnitsOf(font);
    window->setWindowTitle(QString::fromUtf8(kq308::i18n::Tr(t->caption)));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t->style & rs::kWsSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    window->setFixedSize(du.X(t->cx), du.Y(t->cy));
    KqDialog* raw = window.get();
    InstallSystemMenuKeys(dlg, raw);

    QWidget* previousTab = nullptr;
    QWidget* firstTabStop = nullptr;
    for (const kq308::res::DialogItemTemplate& item : t->items) {
        auto record = std::make_unique<HWND__>();
        HWND h = record.get();
        h->id = item.id;
        h->parent = dlg;
        QWidget* control = CreateControl(item, h, window.get());
        h->widget = control;
        control->setProperty("kq308.hwnd", QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(h)));
        const int left = du.X(item.x), top = du.Y(item.y);
        // Sizes are the difference of two converted edges, so items that touch in the template
        // also touch in pixels. With baseX 6, x 7 and cx 7 the edges are 11 and 21, a width of 10,
        // where converting cx alone would give 11.
        int width = du.X(item.x + item.cx) - left, height = du.Y(item.y + item.cy) - top;
        // Icons ignore the template's size and match the 32 pixel pixmap. The kind is tested too,
        // because these style bits mean something else for other classes.
        if ((item.style & rs::kSsTypeMask) == rs::kSsIcon && h->kind == WindowKind::Static) width = height = 32;
        control->setGeometry(left, top, width, height);
        if (!(item.style & rs::kWsVisible)) control->hide();
        if (item.style & rs::kWsDisabled) control->setEnabled(false);
        if (h->kind == WindowKind::Button) {
            // Passing raw as the context ends the connection together with the window.
            QObject::connect(static_cast<QPushButton*>(control), &QPushButton::clicked, raw, [dlg, h] {
                Deliver(dlg, WM_COMMAND, MAKEWPARAM(h->id, BN_CLICKED), reinterpret_cast<LPARAM>(h));
            });
        }
        if (control->focusPolicy() != Qt::NoFocus) {
            // Chains the focusable controls so that Tab follows template order.
            if (previousTab) QWidget::setTabOrder(previousTab, control);
            previousTab = control;
            if (!firstTabStop && (item.style & rs::kWsTabStop) && (item.style & rs::kWsVisible) &&
                !(item.style & rs::kWsDisabled))
                firstTabStop = control;
        }
        dlg->children.push_back(h);
        impl.records.push_back(std::move(record));
    }

    // Needs the full child list in template order, since each label names the control after it.
    NameControlsByTheirLabels(dlg);

    // Must precede WM_INITDIALOG, whose handler works with the attached window.
    AfxAttachWindow(dlg, this);
    // A nonzero answer leaves the initial focus to DoModal; zero means the handler has set it.
    const BOOL focusDefault = static_cast<BOOL>(WindowProc(WM_INITDIALOG, 0, 0));
    int result = impl.result;
    if (!impl.endRequested) {
        CenterWindow();
        if (focusDefault && firstTabStop) firstTabStop->setFocus(Qt::OtherFocusReason);
        QPointer<QWidget> focusAfterShow = focusDefault ? firstTabStop : nullptr;
        // The zero timer fires once exec() below is processing events, so the observer meets a
        // running dialog. The QPointer becomes null if the control is deleted first.
        QTimer::singleShot(0, raw, [this, focusAfterShow] {
            if (focusAfterShow && !QApplication::focusWidget()) focusAfterShow->setFocus(Qt::OtherFocusReason);
            ui::test::NotifyDialogShown(*this);
        });
        // Set before exec() so that EndDialog knows there is a loop to stop.
        impl.running = true;
        raw->setModal(true);
        result = raw->exec();
        impl.running = false;
        if (impl.endRequested) result = impl.result;
    }

    // Stop timers and detach every CWnd before the widgets go.
    for (auto& [id, qtId] : dlg->timers) raw->killTimer(qtId);
    dlg->timers.clear();
    for (auto& record : impl.records)
        if (record->attached) AfxDetachWindow(record.get(), record->attached);
    // Deletes the controls along with the window, while the records they refer to still exist.
    window.reset();
    impl.window = nullptr;
    impl.records.clear();
    return result;
}
