// The hotkey word's one table: display names, the keysym each key grabs, and typed keysyms back
// to codes.
#include "common/HotkeyWord.h"

#include <gtest/gtest.h>

namespace {

TEST(Hotkeys, DisplayNames)
{
    struct Case { int word; const char* name; } cases[] = {
        {0x000, "None"}, {0x700, "None"}, {0x02C, "Print Screen"}, {0x22C, "Ctrl+Print Screen"},
        {0x62C, "Ctrl+Alt+Print Screen"}, {0x52C, "Shift+Alt+Print Screen"}, {0x32C, "Ctrl+Shift+Print Screen"},
        {0x741, "Ctrl+Shift+Alt+A"}, {0x239, "Ctrl+9"}, {0x171, "Shift+F2"}, {0x087, "F24"},
        {0x021, "Page Up"}, {0x022, "Page Down"}, {0x026, "Up"}, {0x02E, "Delete"}, {0x020, "Space"},
        {0x00D, "Enter"}, {0x01B, "Esc"}, {0x008, "Backspace"}, {0x013, "Pause"}, {0x060, "Num 0"},
        {0x06B, "Num +"}, {0x2BA, "Ctrl+;"}, {0x0DC, "\\"}, {0x0C0, "`"}, {0x007, "?"}, {0x2FF, "Ctrl+?"},
        {0x1022C, "Ctrl+Print Screen"}, // bits above Alt are not part of the word
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotkeyName(c.word), QString::fromUtf8(c.name)) << std::hex << c.word;
}

TEST(Hotkeys, KeysymsToVirtualKeys)
{
    struct Case { int keysym; int vk; } cases[] = {
        {0xff61, 0x2C}, {0x61, 'A'}, {0x41, 'A'}, {0x7a, 'Z'}, {0x30, '0'}, {0xffbe, 0x70}, {0xffd5, 0x87},
        {0xff55, 0x21}, {0xff51, 0x25}, {0xffff, 0x2E}, {0xff0d, 0x0D}, {0xffb0, 0x60}, {0x3b, 0xBA},
        {0x27, 0xDE}, {0xff95, 0x24}, {0xff8d, 0x0D}, {0xfe20, 0x09}, {0xff15, 0x2C},
        {0x1234567, 0}, {0x21, 0}, // unknown, and '!' (a shifted keysym)
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeysymToVirtualKey(c.keysym), c.vk) << std::hex << c.keysym;
    // Every key the hotkey grabber knows comes back to its own code and has a display name.
    int grabbable = 0;
    for (int vk = 1; vk < 256; ++vk) {
        const int sym = int(VirtualKeyToKeysym(vk));
        if (sym == 0)
            continue;
        ++grabbable;
        EXPECT_EQ(KeysymToVirtualKey(sym), vk) << std::hex << vk;
        EXPECT_FALSE(HotkeyName(vk).endsWith(QLatin1Char('?'))) << std::hex << vk;
    }
    EXPECT_GT(grabbable, 90);
}

TEST(VirtualKeyToKeysym, MapsTheKeysHotkeysAreMadeOf)
{
    struct Case { int vk; uint32_t keysym; };
    const Case cases[] = {
        {0x2C, 0xFF61},           // Print Screen
        {0x41, 'a'}, {0x5A, 'z'}, // letters map to the unshifted keysym
        {0x30, '0'}, {0x39, '9'},
        {0x70, 0xFFBE}, {0x7B, 0xFFC9}, {0x87, 0xFFD5}, // F1, F12, F24
        {0x25, 0xFF51}, {0x28, 0xFF54},                 // Left, Down
        {0x60, 0xFFB0}, {0x6F, 0xFFAF},                 // keypad 0, keypad divide
        {0xBD, '-'}, {0xC0, '`'},
        {0x00, 0}, {0x10, 0}, {0xFF, 0}, // none, a bare modifier, nothing
    };
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyToKeysym(c.vk), c.keysym) << std::hex << c.vk;
    EXPECT_EQ(HotkeyKeyCode(0x62C), 0x2C);
    EXPECT_EQ(HotkeyModifiers(0x62C), HotkeyCtrl | HotkeyAlt);
}

} // namespace
