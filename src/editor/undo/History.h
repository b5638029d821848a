#pragma once
// Undo and redo of whole-document states. A record shares the image raster (pixel edits install
// a new raster instead of changing it) and copies the object list, so a record costs little.
//
// The stacks themselves are Document::undoStack and Document::redoStack (newest last); this folder
// owns the rules that change them: the depth, the byte budget and the swap of states.
#include "editor/model/Document.h"

#include <cstddef>

// Records kept on the undo stack; the oldest goes first.
constexpr size_t kUndoDepth = 60;
// Memory the undo stack may hold beyond the current document: the object lists it copied plus
// every picture no newer state shares any more (pictures of pixel edits). Past it the oldest
// records go, but the newest record always stays.
constexpr size_t kUndoByteBudget = size_t(768) << 20;

// Records the current state before an edit: the redo history ends here and the document becomes
// dirty.
void pushUndo(Document& e);
// Records a state taken earlier (an in-place text edit records the state from when editing began),
// with the same limits as pushUndo.
void pushUndoRecord(Document& e, UndoRecord record);

// Goes back to the newest undo record (forward to the newest redo record), keeping the current
// state on the other stack. The object selection, the image selection and a pending crop are
// cleared. False when the stack was empty (nothing changed).
bool undo(Document& e);
bool redo(Document& e);

// Drops the newest undo record without applying it: an edit recorded at a press that turned out
// to change nothing (a click with the Arrow tool). False when the stack was empty.
bool dropNewestUndo(Document& e);

// Bytes both stacks hold that the current document does not: the copied object lists (their
// records and freehand points) and each picture (document image or Image-object picture) counted
// once, unless the current document holds it too.
size_t historyBytes(const Document& e);
