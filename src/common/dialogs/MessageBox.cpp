/*
 * Shows a message or asks a question in a modal box, unless an override answers instead. Both
 * functions translate the icon for the toolkit, attach the box to the owner's top-level window and
 * force plain text, so markup in a message appears literally. AskQuestion then translates the
 * pressed button back into a BoxAnswer.
 */
#include "common/dialogs/MessageBox.h"

#include "common/dialogs/DialogOverrides.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon shownIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void ShowMessageBox(QWidget* owner, BoxIcon icon, const QString& text, const QString& title)
{
    if (const auto& answer = CurrentDialogOverrides().messageBox) {
        answer(icon, title, text);
        return;
    }
    QMessageBox box(shownIcon(icon), title, text, QMessageBox::Ok, owner ? owner->window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

BoxAnswer AskQuestion(QWidget* owner, BoxIcon icon, const QString& text, bool okCancel, const QString& title)
{
    if (const auto& answer = CurrentDialogOverrides().question)
        return answer(icon, text, okCancel);
    const auto buttons = okCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                  : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QMessageBox box(shownIcon(icon), title, text, buttons, owner ? owner->window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    // Enter therefore cancels an OK/Cancel question but answers Yes to a Yes/No/Cancel one.
    box.setDefaultButton(okCancel ? QMessageBox::Cancel : QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Ok: return BoxAnswer::Ok;
    case QMessageBox::Yes: return BoxAnswer::Yes;
    case QMessageBox::No: return BoxAnswer::No;
    // Both button sets contain Cancel, so Escape and the close box end up here too.
    default: return BoxAnswer::Cancel;
    }
}
