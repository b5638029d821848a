#include "editor/undo/History.h"

#include <unordered_set>

namespace {

size_t pictureBytes(const Raster& r) { return r.pixelCount() * 4; }

// Adds the bytes of `objects` to `total`; pictures are counted once across everything seen.
void countObjects(const std::vector<Obj>& objects, std::unordered_set<const void*>& seen, size_t& total)
{
    total += objects.capacity() * sizeof(Obj);
    for (const Obj& o : objects) {
        total += o.points.capacity() * sizeof(ObjPoint);
        if (o.image && !o.image->isEmpty() && seen.insert(o.image->pixels()).second)
            total += pictureBytes(*o.image);
    }
}

size_t stackBytes(const Document& e, std::unordered_set<const void*>& seen)
{
    size_t total = 0;
    for (const auto* stack : {&e.undoStack, &e.redoStack})
        for (const UndoRecord& r : *stack) {
            // Pixels are shared by address (copy-on-write), so two records of the same picture
            // cost it once.
            if (r.image && !r.image->isEmpty() && seen.insert(r.image->pixels()).second)
                total += pictureBytes(*r.image);
            countObjects(r.objects, seen, total);
        }
    return total;
}

// The current document's pictures, which the history does not pay for.
std::unordered_set<const void*> currentPictures(const Document& e)
{
    std::unordered_set<const void*> seen;
    if (e.image && !e.image->isEmpty())
        seen.insert(e.image->pixels());
    for (const Obj& o : e.objects)
        if (o.image && !o.image->isEmpty())
            seen.insert(o.image->pixels());
    return seen;
}

// Moves the newest record of `from` into the document, keeping the current state on `to`.
bool swapState(Document& e, std::vector<UndoRecord>& from, std::vector<UndoRecord>& to)
{
    if (from.empty())
        return false;
    UndoRecord record = std::move(from.back());
    from.pop_back();
    to.push_back(UndoRecord{e.image, std::move(e.objects)});
    e.objects = std::move(record.objects);
    e.selection.clear();
    clearImageSelection(e);
    e.cropPending = false;
    e.dirty = true;
    if (record.image && record.image != e.image)
        setImage(e, std::move(record.image));
    notifyChanged(e, DocChange::All);
    return true;
}

} // namespace

void pushUndo(Document& e) { pushUndoRecord(e, UndoRecord{e.image, e.objects}); }

void pushUndoRecord(Document& e, UndoRecord record)
{
    e.undoStack.push_back(std::move(record));
    if (e.undoStack.size() > kUndoDepth)
        e.undoStack.erase(e.undoStack.begin());
    e.redoStack.clear();
    // Pixel edits make each record hold a picture of its own; keep the total bounded.
    while (e.undoStack.size() > 1 && historyBytes(e) > kUndoByteBudget)
        e.undoStack.erase(e.undoStack.begin());
    e.dirty = true;
    notifyChanged(e, DocChange::History);
}

bool undo(Document& e) { return swapState(e, e.undoStack, e.redoStack); }

bool redo(Document& e) { return swapState(e, e.redoStack, e.undoStack); }

bool dropNewestUndo(Document& e)
{
    if (e.undoStack.empty())
        return false;
    e.undoStack.pop_back();
    notifyChanged(e, DocChange::History);
    return true;
}

size_t historyBytes(const Document& e)
{
    auto seen = currentPictures(e);
    return stackBytes(e, seen);
}
