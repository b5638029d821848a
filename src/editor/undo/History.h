#pragma once
// Undo and redo of whole-document states. A record shares the image raster (pixel edits install
// a new raster instead of changing it) and copies the object list, so a record costs little.
#include "editor/model/Editor.h"

#include <cstddef>

// Records kept on the undo stack; the oldest goes first.
constexpr size_t kUndoDepth = 60;

// Records the current state before an edit: the redo history ends here and the document becomes
// dirty.
void pushUndo(Editor& e);

// Goes back to the newest undo record (forward to the newest redo record), keeping the current
// state on the other stack. The object selection, the image selection and a pending crop are
// cleared. False when the stack was empty (nothing changed).
bool undo(Editor& e);
bool redo(Editor& e);
