#include "platform/Hotkeys.h"

QList<int> NullHotkeyRegistrar::registerHotkeys(const QList<QPair<int, int>>& idWords)
{
    for (const auto& [id, word] : idWords) {
        ids_.removeAll(id);
        if (HotkeyKeyCode(word) != 0) ids_.append(id);
    }
    return {};
}

void NullHotkeyRegistrar::unregisterHotkey(int id) { ids_.removeAll(id); }
void NullHotkeyRegistrar::unregisterAll() { ids_.clear(); }
QList<int> NullHotkeyRegistrar::registeredIds() const { return ids_; }
