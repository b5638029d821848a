#include "editor/undo/History.h"

namespace {

// Moves the newest record of `from` into the document, keeping the current state on `to`.
bool swapState(Editor& e, std::vector<UndoRecord>& from, std::vector<UndoRecord>& to)
{
    if (from.empty())
        return false;
    UndoRecord record = std::move(from.back());
    from.pop_back();
    to.push_back(UndoRecord{e.image, std::move(e.objects)});
    if (record.image && record.image != e.image)
        setImage(e, std::move(record.image));
    e.objects = std::move(record.objects);
    e.selection.clear();
    clearImageSelection(e);
    e.cropPending = false;
    e.dirty = true;
    return true;
}

} // namespace

void pushUndo(Editor& e)
{
    e.undoStack.push_back(UndoRecord{e.image, e.objects});
    if (e.undoStack.size() > kUndoDepth)
        e.undoStack.erase(e.undoStack.begin());
    e.redoStack.clear();
    e.dirty = true;
}

bool undo(Editor& e) { return swapState(e, e.undoStack, e.redoStack); }

bool redo(Editor& e) { return swapState(e, e.redoStack, e.undoStack); }
