#pragma once
// The hotkey word: the program's stored form of a key combination (settings.ini keeps it as a
// number). The low byte is a Windows-style virtual-key code, 0x100 adds Shift, 0x200 Ctrl,
// 0x400 Alt; a word whose key code is 0 means "no hotkey". This file is the one table between
// those codes, their display names and the X keysyms (plain numbers: no window-system header).
#include <QString>
#include <cstdint>

enum HotkeyModifier : int {
    HotkeyShift = 0x100,
    HotkeyCtrl = 0x200,
    HotkeyAlt = 0x400,
};

inline int HotkeyKeyCode(int word) { return word & 0xFF; }
inline int HotkeyModifiers(int word) { return word & (HotkeyShift | HotkeyCtrl | HotkeyAlt); }

// The display name of a hotkey word: "None" without a key, else "Ctrl+", "Shift+", "Alt+" as
// set and the key's name ("Print Screen", "A", "F5", "Num 0", ...; "?" for a code without one).
QString HotkeyName(int word);

// The X keysym a global hotkey on this virtual-key code grabs, or 0 when the key cannot be
// taken as a hotkey here (modifier keys, and keys without a counterpart).
uint32_t VirtualKeyToKeysym(int vk);

// The virtual-key code of an X keysym, for keys typed into a hotkey field. Only codes that
// VirtualKeyToKeysym maps back are returned (the rest would be dead hotkeys); otherwise 0.
int KeysymToVirtualKey(int keysym);
