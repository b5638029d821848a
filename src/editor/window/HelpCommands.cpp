// The Help menu.
#include "editor/canvas/tools/Commands.h"
#include "editor/window/CommandHost.h"
#include "editor/window/EditorCommands.h"
#include "editor/window/EditorHooks.h"

bool runHelpCommand(CommandHost& host, int id)
{
    switch (id) {
    case Cmd::KeyboardShortcuts:
        ShowMessageBox(host.window(), BoxIcon::Information, keyboardShortcutsText(),
                       QStringLiteral("Keyboard shortcuts"));
        return true;
    case Cmd::CheckUpdates: host.notAvailable(QStringLiteral("Checking for updates")); return true;
    case Cmd::Feedback: host.notAvailable(QStringLiteral("Sending feedback")); return true;
    case Cmd::About: host.notAvailable(QStringLiteral("The About window")); return true;
    default: return false;
    }
}
