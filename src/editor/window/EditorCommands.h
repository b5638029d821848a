#pragma once
// The editor's commands as one table: per command its text, keys, when it can be chosen and the
// handler that runs it; the menu bar's structure; the router every menu, key and button goes
// through. The canvas's Ctrl keys, the shortcut help and the menus' enabled states come from it.
#include "editor/canvas/tools/Commands.h"
#include "editor/model/ToolState.h"

#include <QRect>
#include <QString>
#include <span>
#include <vector>

class CommandHost;
struct Document;

// When a menu item can be chosen; the keys reach the same commands whatever the menu shows.
enum class When { Always, CanUndo, CanRedo, ObjectSelected, AnySelection, ImageSelected, CropOrImageSelected,
                  HasObjects, OneSelected };

// Runs a command in the window `host`; `id` tells a handler of several commands (the turns, the
// edges, the colour filters) which one.
using CommandHandler = void (*)(CommandHost& host, Cmd id);

// One editor command: everything the menus, the keys, the shortcut help and the enabled states
// are made from. Adding a command means adding a row here and writing its handler.
struct EditorCommand {
    Cmd id;
    const char* text;        // menu text (no mnemonics: an "&" is shown as it is), without the shortcut
    const char* shortcut;    // as shown after the tab ("Ctrl+Shift+N", "Del", "Esc"), or empty; a Ctrl
                             // combination here is also the key that runs the command
    const char* moreKeys;    // further Ctrl combinations for the same command, ";" between them
    When when;
    bool commitsEdit;        // an open in-place text edit is committed before the command runs
    CommandHandler handler;  // null only for a feature that is not built yet:
    const char* missing;     // then the name that "… is not available yet." gives it
};

struct MenuEntry {
    enum Kind { Item, Separator, Submenu };
    Kind kind = Item;
    Cmd id = Cmd::None;          // Item
    const char* title = "";      // Submenu
    std::vector<Cmd> ids;        // Submenu items
};

struct MenuSpec {
    const char* title;   // with its & mnemonic
    std::vector<MenuEntry> entries;
};

// The menu bar, left to right: which rows of the table each menu shows, in what order.
const std::vector<MenuSpec>& editorMenus();
// Every command: the menu items and the canvas-only "Edit text".
std::span<const EditorCommand> editorCommands();
// The row of `id`, or null.
const EditorCommand* findEditorCommand(Cmd id);
// The item text as the menu shows it: the text, then a tab and the shortcut when there is one.
QString menuItemText(const EditorCommand& c);
// True for the commands that commit an open in-place text edit before they run.
bool commitsOpenEdit(Cmd id);
// The command a Ctrl combination stands for, from the rows' shortcuts and further keys; Cmd::None
// when it is none of them (keypad and Shift-free variants as the keyboard sends them).
Cmd commandForKey(int key, Qt::KeyboardModifiers mods);
// The row's text and shortcut for the canvas's context menu; empty for a command without a row.
CommandLabel commandText(Cmd id);
// Whether a command whose row says `when` can be chosen for the document `doc` now.
bool enabledFor(When when, const Document& doc);
// The name a command goes by in "… is not available yet.": the row's own, else its text without
// the ellipsis.
QString featureName(Cmd id);

// Runs `id` in `host` as every menu item, key, button and context-menu entry of an editor window
// does: commits an open text edit when the row says so, then runs the row's handler, or says that
// the feature is not available. False only for an id that has no row.
bool routeEditorCommand(CommandHost& host, Cmd id);

// The Help › Keyboard shortcuts text.
QString keyboardShortcutsText();

// The window title: "• " when dirty, the file name of `filePath` or "Untitled", " — Orvello Editor".
QString editorTitle(const QString& filePath, bool dirty);

// Where a new editor window goes inside `workArea` (logical pixels): at most 1280 × 860 and 40
// less than the work area each way, centred, then moved 24 × `cascade` (0–5) right and down.
QRect editorPlacement(const QRect& workArea, int cascade);

// The tools the tools bar shows for a HiddenTools bit set (bit i hides tool i), in tool order;
// Move alone when every tool is hidden.
std::vector<Tool> visibleTools(uint32_t hiddenTools);
