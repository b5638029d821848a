#include "common/HotkeyWord.h"

namespace {

// Codes outside the computed ranges (digits, letters, F1-F24), with their names and keysyms.
// grab: the key can be taken as a global hotkey (modifiers alone cannot, nor keys that
// keyboards here rarely send).
struct KeyRow {
    int vk;
    uint32_t keysym;
    const char* name;
    bool grab;
};

constexpr KeyRow kKeys[] = {
    {0x03, 0xFF6B, "Break", false}, // Break
    {0x08, 0xFF08, "Backspace", true}, // BackSpace
    {0x09, 0xFF09, "Tab", true}, // Tab
    {0x0C, 0xFF0B, "Clear", true}, // Clear
    {0x0D, 0xFF0D, "Enter", true}, // Return
    {0x10, 0xFFE1, "Shift", false}, // Shift_L
    {0x11, 0xFFE3, "Ctrl", false}, // Control_L
    {0x12, 0xFFE9, "Alt", false}, // Alt_L
    {0x13, 0xFF13, "Pause", true}, // Pause
    {0x14, 0xFFE5, "Caps Lock", true}, // Caps_Lock
    {0x1B, 0xFF1B, "Esc", true}, // Escape
    {0x20, 0x0020, "Space", true}, // space
    {0x21, 0xFF55, "Page Up", true}, // Prior
    {0x22, 0xFF56, "Page Down", true}, // Next
    {0x23, 0xFF57, "End", true}, // End
    {0x24, 0xFF50, "Home", true}, // Home
    {0x25, 0xFF51, "Left", true}, // Left
    {0x26, 0xFF52, "Up", true}, // Up
    {0x27, 0xFF53, "Right", true}, // Right
    {0x28, 0xFF54, "Down", true}, // Down
    {0x29, 0xFF60, "Select", false}, // Select
    {0x2B, 0xFF62, "Execute", false}, // Execute
    {0x2C, 0xFF61, "Print Screen", true}, // Print
    {0x2D, 0xFF63, "Insert", true}, // Insert
    {0x2E, 0xFFFF, "Delete", true}, // Delete
    {0x2F, 0xFF6A, "Help", true}, // Help
    {0x5B, 0xFFEB, "Super", false}, // Super_L
    {0x5C, 0xFFEC, "Right Super", false}, // Super_R
    {0x5D, 0xFF67, "Menu", true}, // Menu
    {0x5F, 0x1008FF2F, "Sleep", false}, // XF86Sleep
    {0x60, 0xFFB0, "Num 0", true}, // KP_0
    {0x61, 0xFFB1, "Num 1", true}, // KP_1
    {0x62, 0xFFB2, "Num 2", true}, // KP_2
    {0x63, 0xFFB3, "Num 3", true}, // KP_3
    {0x64, 0xFFB4, "Num 4", true}, // KP_4
    {0x65, 0xFFB5, "Num 5", true}, // KP_5
    {0x66, 0xFFB6, "Num 6", true}, // KP_6
    {0x67, 0xFFB7, "Num 7", true}, // KP_7
    {0x68, 0xFFB8, "Num 8", true}, // KP_8
    {0x69, 0xFFB9, "Num 9", true}, // KP_9
    {0x6A, 0xFFAA, "Num *", true}, // KP_Multiply
    {0x6B, 0xFFAB, "Num +", true}, // KP_Add
    {0x6C, 0xFFAC, "Num ,", true}, // KP_Separator
    {0x6D, 0xFFAD, "Num -", true}, // KP_Subtract
    {0x6E, 0xFFAE, "Num .", true}, // KP_Decimal
    {0x6F, 0xFFAF, "Num /", true}, // KP_Divide
    {0x90, 0xFF7F, "Num Lock", true}, // Num_Lock
    {0x91, 0xFF14, "Scroll Lock", true}, // Scroll_Lock
    {0xA0, 0xFFE1, "Shift", false}, // Shift_L
    {0xA1, 0xFFE2, "Right Shift", false}, // Shift_R
    {0xA2, 0xFFE3, "Ctrl", false}, // Control_L
    {0xA3, 0xFFE4, "Right Ctrl", false}, // Control_R
    {0xA4, 0xFFE9, "Alt", false}, // Alt_L
    {0xA5, 0xFFEA, "Right Alt", false}, // Alt_R
    {0xA6, 0x1008FF26, "Browser Back", false}, // XF86Back
    {0xA7, 0x1008FF27, "Browser Forward", false}, // XF86Forward
    {0xA8, 0x1008FF29, "Browser Refresh", false}, // XF86Refresh
    {0xA9, 0x1008FF28, "Browser Stop", false}, // XF86Stop
    {0xAA, 0x1008FF1B, "Browser Search", false}, // XF86Search
    {0xAB, 0x1008FF30, "Browser Favorites", false}, // XF86Favorites
    {0xAC, 0x1008FF18, "Browser Home", false}, // XF86HomePage
    {0xAD, 0x1008FF12, "Volume Mute", true}, // XF86AudioMute
    {0xAE, 0x1008FF11, "Volume Down", true}, // XF86AudioLowerVolume
    {0xAF, 0x1008FF13, "Volume Up", true}, // XF86AudioRaiseVolume
    {0xB0, 0x1008FF17, "Next Track", true}, // XF86AudioNext
    {0xB1, 0x1008FF16, "Previous Track", true}, // XF86AudioPrev
    {0xB2, 0x1008FF15, "Stop Media", true}, // XF86AudioStop
    {0xB3, 0x1008FF14, "Play/Pause", true}, // XF86AudioPlay
    {0xB4, 0x1008FF19, "Mail", false}, // XF86Mail
    {0xB5, 0x1008FF32, "Media", false}, // XF86AudioMedia
    {0xB6, 0x1008FF33, "Launch App 1", false}, // XF86MyComputer
    {0xB7, 0x1008FF1D, "Calculator", false}, // XF86Calculator
    {0xBA, 0x003B, ";", true}, // semicolon
    {0xBB, 0x003D, "=", true}, // equal
    {0xBC, 0x002C, ",", true}, // comma
    {0xBD, 0x002D, "-", true}, // minus
    {0xBE, 0x002E, ".", true}, // period
    {0xBF, 0x002F, "/", true}, // slash
    {0xC0, 0x0060, "`", true}, // grave
    {0xDB, 0x005B, "[", true}, // bracketleft
    {0xDC, 0x005C, "\\", true}, // backslash
    {0xDD, 0x005D, "]", true}, // bracketright
    {0xDE, 0x0027, "'", true}, // apostrophe
    {0xE2, 0x003C, "<", true}, // less
};

// Keysyms that reach the same virtual key as another keysym: keypad keys with NumLock off and
// the shifted forms X reports for some keys.
constexpr struct { uint32_t keysym; int vk; } kKeysymAliases[] = {
    {0xFF9E, 0x2D}, // KP_Insert
    {0xFF9F, 0x2E}, // KP_Delete
    {0xFF95, 0x24}, // KP_Home
    {0xFF9C, 0x23}, // KP_End
    {0xFF9A, 0x21}, // KP_Prior
    {0xFF9B, 0x22}, // KP_Next
    {0xFF96, 0x25}, // KP_Left
    {0xFF97, 0x26}, // KP_Up
    {0xFF98, 0x27}, // KP_Right
    {0xFF99, 0x28}, // KP_Down
    {0xFF9D, 0x0C}, // KP_Begin
    {0xFF8D, 0x0D}, // KP_Enter
    {0xFE20, 0x09}, // ISO_Left_Tab
    {0xFF15, 0x2C}, // Sys_Req
    {0xFFE7, 0xA4}, // Meta_L
    {0xFFE8, 0xA5}, // Meta_R
    {0xFE03, 0xA5}, // ISO_Level3_Shift
};

constexpr uint32_t kKeysym0 = 0x30, kKeysymLowerA = 0x61, kKeysymUpperA = 0x41, kKeysymF1 = 0xFFBE;

const KeyRow* FindVk(int vk)
{
    for (const KeyRow& k : kKeys)
        if (k.vk == vk)
            return &k;
    return nullptr;
}

int KeysymToAnyVirtualKey(uint32_t keysym)
{
    if (keysym >= kKeysym0 && keysym <= kKeysym0 + 9)
        return '0' + int(keysym - kKeysym0);
    if (keysym >= kKeysymLowerA && keysym < kKeysymLowerA + 26)
        return 'A' + int(keysym - kKeysymLowerA);
    if (keysym >= kKeysymUpperA && keysym < kKeysymUpperA + 26)
        return 'A' + int(keysym - kKeysymUpperA);
    if (keysym >= kKeysymF1 && keysym < kKeysymF1 + 24)
        return 0x70 + int(keysym - kKeysymF1);
    // A modifier keysym maps to its sided code (0xA0-0xA5), not the generic 0x10-0x12.
    for (const KeyRow& k : kKeys)
        if (k.keysym == keysym && !(k.vk >= 0x10 && k.vk <= 0x12))
            return k.vk;
    for (const auto& a : kKeysymAliases)
        if (a.keysym == keysym)
            return a.vk;
    return 0;
}

} // namespace

QString HotkeyName(int word)
{
    const int vk = HotkeyKeyCode(word);
    if (vk == 0)
        return QStringLiteral("None");
    QString name;
    if (word & HotkeyCtrl)
        name += QStringLiteral("Ctrl+");
    if (word & HotkeyShift)
        name += QStringLiteral("Shift+");
    if (word & HotkeyAlt)
        name += QStringLiteral("Alt+");
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        name += QChar(vk);
    else if (vk >= 0x70 && vk <= 0x87)
        name += QStringLiteral("F%1").arg(vk - 0x70 + 1);
    else if (const KeyRow* k = FindVk(vk))
        name += QLatin1String(k->name);
    else
        name += QLatin1Char('?');
    return name;
}

uint32_t VirtualKeyToKeysym(int vk)
{
    if (vk >= '0' && vk <= '9') return kKeysym0 + uint32_t(vk - '0');
    if (vk >= 'A' && vk <= 'Z') return kKeysymLowerA + uint32_t(vk - 'A'); // letters grab lower case
    if (vk >= 0x70 && vk <= 0x87) return kKeysymF1 + uint32_t(vk - 0x70);
    const KeyRow* k = FindVk(vk);
    return k && k->grab ? k->keysym : 0;
}

int KeysymToVirtualKey(int keysym)
{
    const int vk = keysym < 0 ? 0 : KeysymToAnyVirtualKey(uint32_t(keysym));
    return vk != 0 && VirtualKeyToKeysym(vk) != 0 ? vk : 0;
}
