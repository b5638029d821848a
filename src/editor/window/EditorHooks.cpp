#include "editor/window/EditorHooks.h"

#include "settings/Settings.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon boxIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

EditorDialogs realDialogs()
{
    EditorDialogs d;
    d.message = [](QWidget* owner, BoxIcon icon, const QString& caption, const QString& text) {
        QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, owner);
        box.exec();
    };
    d.question = [](QWidget* owner, BoxIcon icon, const QString& text, bool okCancel) {
        const auto buttons = okCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                      : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        QMessageBox box(boxIcon(icon), QStringLiteral("Orvello"), text, buttons, owner);
        box.setDefaultButton(okCancel ? QMessageBox::Cancel : QMessageBox::Yes);
        switch (box.exec()) {
        case QMessageBox::Ok: return BoxAnswer::Ok;
        case QMessageBox::Yes: return BoxAnswer::Yes;
        case QMessageBox::No: return BoxAnswer::No;
        default: return BoxAnswer::Cancel;
        }
    };
    // No default extension: the caller appends the chosen filter's own when the name has none.
    d.savePath = [](QWidget* owner, const FileFilters& filters, const QString& suggestedName, int* filterIndex) {
        return AskSavePath(owner, filters, QString(), suggestedName, TheSettings().Folder, filterIndex);
    };
    d.openPath = [](QWidget* owner, const FileFilters& filters) {
        return AskOpenPath(owner, filters, TheSettings().Folder);
    };
    d.prompt = [](QWidget* owner, const QString& title, std::vector<PromptField>& fields, const QString& note) {
        return ShowPrompt(owner, title, fields, note);
    };
    return d;
}

} // namespace

EditorHooks& editorHooks()
{
    static EditorHooks hooks;
    return hooks;
}

EditorDialogs& editorDialogs()
{
    static EditorDialogs dialogs = realDialogs();
    return dialogs;
}

void resetEditorDialogs() { editorDialogs() = realDialogs(); }
