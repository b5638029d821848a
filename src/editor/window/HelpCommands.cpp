// The Help menu.
#include "editor/canvas/tools/Commands.h"
#include "editor/window/CommandHost.h"
#include "editor/window/EditorCommands.h"
#include "editor/window/EditorHooks.h"
#include "tools/AboutWindow.h"

void onKeyboardShortcuts(CommandHost& host, Cmd)
{
    ShowMessageBox(host.window(), BoxIcon::Information, keyboardShortcutsText(), QStringLiteral("Keyboard shortcuts"));
}

// SendFeedback is given no window, unlike the other two entries, which pass on the window they
// were called from.
void onFeedback(CommandHost&, Cmd)
{
    SendFeedback();
}

void onAbout(CommandHost& host, Cmd)
{
    ShowAbout(host.window());
}
