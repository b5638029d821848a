#include "common/dialogs/MessageBox.h"

#include "common/dialogs/DialogOverrides.h"

#include <QMessageBox>

void ShowMessageBox(QWidget* owner, BoxIcon icon, const QString& text, const QString& title)
{
    if (const auto& answer = CurrentDialogOverrides().messageBox) {
        answer(icon, title, text);
        return;
    }
    const QMessageBox::Icon shown = icon == BoxIcon::Error     ? QMessageBox::Critical
                                    : icon == BoxIcon::Warning ? QMessageBox::Warning
                                                               : QMessageBox::Information;
    QMessageBox box(shown, title, text, QMessageBox::Ok, owner ? owner->window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
