/*
 * Chooses the hotkey registrar for the session and implements the fallback, which only keeps a
 * list of ids and contacts no window system.
 */
#include "platform/Hotkeys.h"

#include "platform/Backend.h"
#include "platform/HotkeysX11.h"

QList<int> NullHotkeyRegistrar::registerHotkeys(const QList<QPair<int, int>>& idWords)
{
    for (const auto& [id, word] : idWords) {
        // Removing first keeps each id at most once, and an id registered again with a word that
        // has no key code ends up unregistered.
        ids_.removeAll(id);
        if (HotkeyKeyCode(word) != 0) ids_.append(id);
    }
    return {};
}

void NullHotkeyRegistrar::unregisterHotkey(int id) { ids_.removeAll(id); }
void NullHotkeyRegistrar::unregisterAll() { ids_.clear(); }
QList<int> NullHotkeyRegistrar::registeredIds() const { return ids_; }

std::unique_ptr<HotkeyRegistrar> CreateHotkeyRegistrar(QObject* parent)
{
    if (ChosenBackend() == PlatformBackend::X11) {
        auto x11 = std::make_unique<X11HotkeyRegistrar>(QByteArray(), parent);
        // An unconnected registrar is destroyed on leaving this block, before the fallback is
        // created.
        if (x11->isConnected()) return x11;
        qWarning("Cannot open the X display \"%s\" for global hotkeys; hotkeys are not available.",
                 qgetenv("DISPLAY").constData());
    }
    return std::make_unique<NullHotkeyRegistrar>(parent);
}
