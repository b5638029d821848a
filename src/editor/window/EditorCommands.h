#pragma once
// The editor's commands as data: numeric ids, the menu bar's structure, item texts and shortcuts.
// Menus, the canvas's context menu, the keyboard and the tools bar all dispatch by these ids.
#include "editor/canvas/tools/Commands.h"

#include <QRect>
#include <QString>
#include <vector>


struct EditorCommand {
    int id;
    const char* text;       // menu text with its & mnemonic, without the shortcut
    const char* shortcut;   // as shown after the tab ("Ctrl+Shift+N", "Del", "Esc"), or empty
};

struct MenuEntry {
    enum Kind { Item, Separator, Submenu };
    Kind kind = Item;
    int id = 0;                  // Item
    const char* title = "";      // Submenu
    std::vector<int> ids;        // Submenu items
};

struct MenuSpec {
    const char* title;   // with its & mnemonic
    std::vector<MenuEntry> entries;
};

// The menu bar, left to right.
const std::vector<MenuSpec>& editorMenus();
// Every command with a text: the menu items and the canvas-only "Edit text".
const std::vector<EditorCommand>& editorCommands();
// The command with `id`, or null.
const EditorCommand* findEditorCommand(int id);
// The item text as the menu shows it: the text, then a tab and the shortcut when there is one.
QString menuItemText(const EditorCommand& c);
// True for the commands that commit an open in-place text edit before they run.
bool commitsOpenEdit(int id);

// The Help › Keyboard shortcuts text.
QString keyboardShortcutsText();

// The window title: "• " when dirty, the file name of `filePath` or "Untitled", " — Orvello Editor".
QString editorTitle(const QString& filePath, bool dirty);

// Where a new editor window goes inside `workArea` (logical pixels): at most 1280 × 860 and 40
// less than the work area each way, centred, then moved 24 × `cascade` (0–5) right and down.
QRect editorPlacement(const QRect& workArea, int cascade);

// The tools the tools bar shows for a HiddenTools bit set (bit i hides tool i), in tool order;
// Move alone when every tool is hidden.
std::vector<int> visibleTools(uint32_t hiddenTools);
