#pragma once
// The palettes live beside the canvas so that every pane of the editor window (canvas, tools bar,
// properties bar, status bar) can reach them without including the window itself.
#include "editor/canvas/EditorTheme.h"
