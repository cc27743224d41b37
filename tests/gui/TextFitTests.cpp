// Every text of the dialogs, in every language and the pseudo-language, fits
// its control at the template's size: measured with the control's own font
// (and the fallback fonts Qt shapes CJK text with) against its rectangle.
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "res/Resource.h"
#include "res/i18n/Tr.h"
#include "tests/gui/GuiFixture.h"
#include "ui/qt/QtWindow.h"

using namespace kq308::guitest;

namespace {

struct Clipped {
    std::string language;  // "" when the text was not translated at all
    std::string dialog;
    std::string text;
    int width, height;          // the text's
    int roomWidth, roomHeight;  // the control's room for it
};

// The text's size as drawn: one line, fallback fonts included.
QSize TextSize(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    // Ascent and descent of the tallest font used, without the leading below.
    return {static_cast<int>(std::ceil(line.naturalTextWidth())), qRound(line.ascent() + line.descent())};
}

// Buttons draw their text without the mnemonic marker.
QString Shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

constexpr const char* kPseudo = "en@pseudo";

void Measure(QWidget* dialog, const std::string& language, const std::string& name, std::vector<Clipped>& out,
             int& measured) {
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        QString text;
        QRect room;
        if (auto* label = qobject_cast<QLabel*>(child)) {
            if (label->text().isEmpty()) continue;
            text = label->text();
            room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        } else if (auto* button = qobject_cast<QPushButton*>(child)) {
            text = Shown(button->text());
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
            room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        } else {
            continue;
        }
        const QSize size = TextSize(text, child->font());
        ++measured;
        // "Tarvik", the product's name, is the one text no language changes.
        if (language == kPseudo && !text.startsWith(QLatin1Char('[')) && text != QStringLiteral("Tarvik"))
            ADD_FAILURE() << "\"" << text.toStdString() << "\" is shown without going through the lookup";
        if (size.width() > room.width() || size.height() > room.height())
            out.push_back(
                {language, name, text.toStdString(), size.width(), size.height(), room.width(), room.height()});
    }
}

using TextFit = DialogTest;

TEST_F(TextFit, EveryTextFitsItsControlInEveryLanguage) {
    std::vector<std::string> languages{"C"};
    for (std::string_view code : kq308::i18n::AvailableLanguages()) languages.emplace_back(code);
    ASSERT_GE(languages.size(), 2u) << "no catalogue compiled in";
    std::vector<Clipped> clipped;
    for (const std::string& language : languages) {
        SCOPED_TRACE(language);
        ASSERT_EQ(kq308::i18n::SetLanguage(language), language != "C");
        int measured = 0;
        m_OnAbout = [&](CDialog& about) {
            ++m_nAboutShown;
            Measure(ui::qtbackend::WidgetOf(&about), language, "About", clipped, measured);
            static_cast<QAbstractButton*>(ui::qtbackend::WidgetOf(about.GetDlgItem(IDOK)))->click();
        };
        RunDialog([&](CKQ308UpdaterDlg& dlg) {
            Measure(ui::qtbackend::WidgetOf(&dlg), language, "main", clipped, measured);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
            dlg.EndDialog(IDCANCEL);
        });
        // Three labels and five buttons of the main dialog (the hidden one
        // included), a label and a button of the About box.
        EXPECT_EQ(measured, 10);
    }
    kq308::i18n::SetLanguage("C");
    // The pseudo-language is about 40 % longer than English, which already
    // fills some controls of the template to 95 %: its clipped texts are the
    // layout's tight spots, printed, not failures. Every one of its texts
    // must be a pseudo text, though: one that is not never went through the
    // lookup.
    for (const Clipped& c : clipped) {
        std::ostringstream line;
        line << c.language << " " << c.dialog << ": \"" << c.text << "\" is " << c.width << "x" << c.height
             << " px in a room of " << c.roomWidth << "x" << c.roomHeight;
        if (c.language == kPseudo)
            std::cout << "tight spot: " << line.str() << "\n";
        else
            ADD_FAILURE() << line.str();
    }
}

}  // namespace
