// Handler groups whose commands are not part of this build yet: every id falls through to the
// window, which says plainly that the command is not available.
#include "editor/window/CommandHost.h"

bool runEditCommand(CommandHost&, int) { return false; }
bool runImageCommand(CommandHost&, int) { return false; }
bool runInsertCommand(CommandHost&, int) { return false; }
bool runEffectsCommand(CommandHost&, int) { return false; }
bool runShareCommand(CommandHost&, int) { return false; }
