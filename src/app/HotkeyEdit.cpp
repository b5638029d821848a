#include "app/HotkeyEdit.h"

#include "app/PrefsForm.h"

#include <QKeyEvent>

HotkeyEdit::HotkeyEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setPlaceholderText(QStringLiteral("Press a key"));
    setWord(0);
}

void HotkeyEdit::setWord(int word)
{
    word_ = word;
    setText(HotkeyName(word));
}

bool HotkeyEdit::takeKey(QKeyEvent* e)
{
    const HotkeyKeyResult r = HotkeyFromKeyPress(e->nativeVirtualKey(), e->key(), e->modifiers());
    switch (r.action) {
    case HotkeyKeyAction::PassOn: return false;
    case HotkeyKeyAction::Ignore: return true;
    case HotkeyKeyAction::Clear: setWord(0); break;
    case HotkeyKeyAction::Set: setWord(r.word); break;
    }
    emit wordChanged(word_);
    return true;
}

bool HotkeyEdit::event(QEvent* e)
{
    // Every key with a modifier belongs to the field, not to a shortcut of the window; and Tab
    // with a modifier would otherwise move the focus before the field sees it.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (HotkeyFromKeyPress(k->nativeVirtualKey(), k->key(), k->modifiers()).action != HotkeyKeyAction::PassOn) {
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && takeKey(k)) {
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void HotkeyEdit::keyPressEvent(QKeyEvent* e)
{
    if (takeKey(e))
        e->accept();
    else
        e->ignore(); // Esc, Enter: the window's Cancel and OK
}

void HotkeyEdit::keyReleaseEvent(QKeyEvent* e)
{
    e->accept();
}
