/*
 * Builds a fixed-size form from a list of fields, runs it modally and copies the entered values
 * back. An override, when set, replaces all of this. The label column and the note are measured
 * first, because the window size and the position of each control follow from them. Controls are
 * then placed by hand from top to bottom, one row per field, and kept in a list parallel to the
 * fields, which is how the values find their way back after OK.
 */
#include "common/dialogs/Prompt.h"

#include "common/Fonts.h"
#include "common/dialogs/DialogOverrides.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// Layout in logical pixels: the toolkit scales them on high-density screens.
constexpr int kMargin = 14;
constexpr int kRowPitch = 30;
constexpr int kLabelWidth = 170;
constexpr int kFieldWidth = 220;
constexpr int kMaxLabelWidth = 330;
constexpr int kMaxTextLength = 1023;

// The label column: its usual width, wider when a label would be cut off in the dialog's font.
int labelColumnWidth(const std::vector<PromptField>& fields, const QFont& font)
{
    // Check boxes are skipped because their text does not sit in the label column. A label 200
    // pixels wide gives 206 and so a 468 pixel dialog; one of 400 is held to 330 and is cut off.
    const QFontMetrics fm(font);
    int width = kLabelWidth;
    for (const PromptField& f : fields)
        if (f.kind != PromptField::Check)
            width = std::max(width, fm.horizontalAdvance(f.label) + 6);
    return std::min(width, kMaxLabelWidth);
}

int noteBlockHeight(const QString& note, const QFont& font, int clientWidth)
{
    if (note.isEmpty())
        return 0;
    const QFontMetrics fm(font);
    // Wraps the note at the width its label will have; the large height only leaves room to grow.
    // A 20 pixel note gives 44, the minimum, and a 60 pixel one gives 72.
    const QRect measured = fm.boundingRect(QRect(0, 0, clientWidth - 2 * kMargin, 100000), Qt::TextWordWrap, note);
    return std::max(measured.height() + 12, 44);
}

} // namespace

bool ShowPrompt(QWidget* owner, const QString& title, std::vector<PromptField>& fields, const QString& note)
{
    if (const auto& answer = CurrentDialogOverrides().prompt)
        return answer(title, fields, note);
    QDialog dialog(owner ? owner->window() : nullptr,
                   Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    const QFont font = UiFont(14);
    dialog.setFont(font);

    const int labelWidth = labelColumnWidth(fields, font);
    const int clientWidth = labelWidth + kFieldWidth + 3 * kMargin; // 432 with the usual labels
    const int noteHeight = noteBlockHeight(note, font, clientWidth);
    // Must agree with the y steps below. Three fields without a note give 28 + 90 + 44 = 162: rows
    // start at 14, y ends at 104, and the buttons cover 112 to 140.
    const int clientHeight = 28 + noteHeight + kRowPitch * int(fields.size()) + 44;
    dialog.setFixedSize(clientWidth, clientHeight);

    if (!note.isEmpty()) {
        auto* label = new QLabel(note, &dialog);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(kMargin, kMargin, clientWidth - 2 * kMargin, noteHeight - 6);
    }

    // Entry i belongs to fields[i], so each pass must add exactly one control. The dialog owns the
    // widgets, so the pointers are valid only while it exists.
    std::vector<QWidget*> controls;
    int y = note.isEmpty() ? kMargin : noteHeight + kMargin;
    for (const PromptField& f : fields) {
        QWidget* control = nullptr;
        if (f.kind == PromptField::Check) {
            auto* box = new QCheckBox(f.label, &dialog);
            box->setChecked(f.value == QLatin1String("1"));
            box->setGeometry(kMargin, y + 3, 390, 22);
            control = box;
        } else {
            auto* label = new QLabel(f.label, &dialog);
            label->setTextFormat(Qt::PlainText);
            label->setGeometry(kMargin, y + 5, labelWidth, 22);
            if (f.kind == PromptField::Choice) {
                auto* list = new QComboBox(&dialog);
                list->addItems(f.choices);
                bool ok = false;
                const int index = f.value.toInt(&ok);
                // toInt gives 0 for text that is not a number, so ok is needed to tell that from a
                // real 0. With three choices, "2" selects the last, while "3" or "abc" selects
                // nothing and reads back as "-1" if left alone.
                list->setCurrentIndex(ok && index >= 0 && index < f.choices.size() ? index : -1);
                list->setMaxVisibleItems(12);
                list->setGeometry(labelWidth + 2 * kMargin, y, kFieldWidth, 24);
                control = list;
            } else {
                auto* edit = new QLineEdit(&dialog);
                edit->setMaxLength(kMaxTextLength);
                edit->setText(f.value);
                edit->setGeometry(labelWidth + 2 * kMargin, y, kFieldWidth, 24);
                control = edit;
            }
            label->setBuddy(control);
        }
        control->setFocusPolicy(Qt::StrongFocus);
        controls.push_back(control);
        y += kRowPitch;
    }

    auto* ok = new QPushButton(QObject::tr("OK"), &dialog);
    ok->setGeometry(clientWidth - kMargin - 180, y + 8, 85, 28);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), &dialog);
    cancel->setGeometry(clientWidth - kMargin - 88, y + 8, 85, 28);
    // Buttons in a dialog are auto-default unless told otherwise; without this, Cancel would take
    // over as the default button on getting the focus.
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // Centred on the owner's window, or on the primary screen's work area without one.
    QRect around;
    if (owner)
        around = owner->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        around = screen->availableGeometry();
    if (around.isValid())
        dialog.move(around.center() - QPoint(clientWidth / 2, clientHeight / 2));

    if (!controls.empty()) {
        controls.front()->setFocus(Qt::OtherFocusReason);
        // With the text selected, typing replaces the default value at once.
        if (auto* edit = qobject_cast<QLineEdit*>(controls.front()))
            edit->selectAll();
    }

    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Done before the result is looked at, so the owner's window comes back to the front after a
    // cancel as well.
    if (owner) {
        owner->window()->raise();
        owner->window()->activateWindow();
    }
    if (!accepted)
        return false;
    // Reached only after OK, so a cancelled form leaves the fields untouched. The control's class,
    // not the field's kind, decides how the value is read.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (auto* edit = qobject_cast<QLineEdit*>(controls[i]))
            fields[i].value = edit->text().left(kMaxTextLength);
        else if (auto* box = qobject_cast<QCheckBox*>(controls[i]))
            fields[i].value = box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto* list = qobject_cast<QComboBox*>(controls[i]))
            fields[i].value = QString::number(list->currentIndex());
    }
    return true;
}
