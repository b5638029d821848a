#include "platform/Hotkeys.h"

uint32_t VirtualKeyToKeysym(int vk)
{
    if (vk >= 0x30 && vk <= 0x39) return uint32_t(vk);               // digits
    if (vk >= 0x41 && vk <= 0x5A) return uint32_t(vk - 0x41 + 0x61); // letters, lower case
    if (vk >= 0x60 && vk <= 0x69) return 0xFFB0 + uint32_t(vk - 0x60); // keypad digits
    if (vk >= 0x70 && vk <= 0x87) return 0xFFBE + uint32_t(vk - 0x70); // F1..F24
    switch (vk) {
    case 0x08: return 0xFF08; // BackSpace
    case 0x09: return 0xFF09; // Tab
    case 0x0C: return 0xFF0B; // Clear
    case 0x0D: return 0xFF0D; // Return
    case 0x13: return 0xFF13; // Pause
    case 0x14: return 0xFFE5; // Caps_Lock
    case 0x1B: return 0xFF1B; // Escape
    case 0x20: return 0x0020; // space
    case 0x21: return 0xFF55; // Prior (Page Up)
    case 0x22: return 0xFF56; // Next (Page Down)
    case 0x23: return 0xFF57; // End
    case 0x24: return 0xFF50; // Home
    case 0x25: return 0xFF51; // Left
    case 0x26: return 0xFF52; // Up
    case 0x27: return 0xFF53; // Right
    case 0x28: return 0xFF54; // Down
    case 0x2C: return 0xFF61; // Print
    case 0x2D: return 0xFF63; // Insert
    case 0x2E: return 0xFFFF; // Delete
    case 0x2F: return 0xFF6A; // Help
    case 0x5D: return 0xFF67; // Menu
    case 0x6A: return 0xFFAA; // KP_Multiply
    case 0x6B: return 0xFFAB; // KP_Add
    case 0x6C: return 0xFFAC; // KP_Separator
    case 0x6D: return 0xFFAD; // KP_Subtract
    case 0x6E: return 0xFFAE; // KP_Decimal
    case 0x6F: return 0xFFAF; // KP_Divide
    case 0x90: return 0xFF7F; // Num_Lock
    case 0x91: return 0xFF14; // Scroll_Lock
    case 0xAD: return 0x1008FF12; // XF86AudioMute
    case 0xAE: return 0x1008FF11; // XF86AudioLowerVolume
    case 0xAF: return 0x1008FF13; // XF86AudioRaiseVolume
    case 0xB0: return 0x1008FF17; // XF86AudioNext
    case 0xB1: return 0x1008FF16; // XF86AudioPrev
    case 0xB2: return 0x1008FF15; // XF86AudioStop
    case 0xB3: return 0x1008FF14; // XF86AudioPlay
    case 0xBA: return 0x003B; // semicolon
    case 0xBB: return 0x003D; // equal
    case 0xBC: return 0x002C; // comma
    case 0xBD: return 0x002D; // minus
    case 0xBE: return 0x002E; // period
    case 0xBF: return 0x002F; // slash
    case 0xC0: return 0x0060; // grave
    case 0xDB: return 0x005B; // bracketleft
    case 0xDC: return 0x005C; // backslash
    case 0xDD: return 0x005D; // bracketright
    case 0xDE: return 0x0027; // apostrophe
    case 0xE2: return 0x003C; // less (the extra key of 105-key keyboards)
    default: return 0;
    }
}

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
