// The Help menu.
#include "editor/canvas/tools/Commands.h"
#include "editor/window/CommandHost.h"
#include "editor/window/EditorCommands.h"
#include "editor/window/EditorHooks.h"

void onKeyboardShortcuts(CommandHost& host, Cmd)
{
    ShowMessageBox(host.window(), BoxIcon::Information, keyboardShortcutsText(), QStringLiteral("Keyboard shortcuts"));
}
