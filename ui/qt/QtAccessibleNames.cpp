// Accessible names of a dialog's controls that have no text of their own,
// taken from their labels the way Windows takes them: from the static text
// just before the control in template order.
#include <QLabel>
#include <QWidget>

#include "ui/qt/QtWindow.h"

namespace ui::qtbackend {

namespace {

// "&File Name:" -> "File Name", "文件名：" -> "文件名": the mnemonic marker and the colon are for
// the eye, not for the ear.
QString NameFromLabel(const QString& text) {
    QString name;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        name += text[i];
    }
    name = name.trimmed();
    // Chinese and Japanese labels end in the full-width colon.
    if (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A))) name.chop(1);
    return name.trimmed();
}

bool IsPlainLabel(const HWND__& record) {
    const auto* label = qobject_cast<QLabel*>(record.widget.data());
    return record.kind == WindowKind::Static && record.id == -1 && label && !label->text().isEmpty();
}

}  // namespace

void NameControlsByTheirLabels(HWND dialog) {
    const HWND__* previous = nullptr;
    for (HWND__* record : dialog->children) {
        QWidget* control = record->widget;
        // A value shown in a static control (the checksum) is named by its
        // label as well; an unnamed label is just text.
        const bool unnamed = record->kind == WindowKind::Edit || record->kind == WindowKind::Progress ||
                             (record->kind == WindowKind::Static && record->id != -1);
        if (control && unnamed && previous && IsPlainLabel(*previous)) {
            auto* label = static_cast<QLabel*>(previous->widget.data());
            control->setAccessibleName(NameFromLabel(label->text()));
            // Also the "labelled by" relation that screen readers follow.
            label->setBuddy(control);
            if (auto* value = qobject_cast<QLabel*>(control)) value->setAccessibleDescription(value->text());
        }
        previous = record;
    }
}

void SetStaticText(QLabel* label, const QString& text) {
    label->setText(text);
    // A label that carries a name of its own would hide its text from
    // assistive technologies (Qt gives labels no text interface); the text
    // goes into the description.
    if (!label->accessibleName().isEmpty()) label->setAccessibleDescription(text);
}

}  // namespace ui::qtbackend
