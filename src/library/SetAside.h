#pragma once
// Documents an editor window keeps while it shows another one. A new capture or an opened file
// never throws away work: the document it replaces is set aside when it is worth keeping, listed
// in the library, and comes back with its objects, undo history and view exactly as they were.
//
// The window keeps one Document (its canvas draws that one) and swaps documents in and out of it;
// the operations here do the swapping on the window's Library record. All on the UI thread.
#include "common/Raster.h"
#include "editor/model/Document.h"
#include "editor/model/Obj.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

class View;
struct Library;

struct SetAsideDoc {
    int32_t id = 0;                        // process-wide, first 1, never reused
    RasterPtr image;
    std::vector<Obj> objects;
    std::vector<UndoRecord> undoStack;
    std::vector<UndoRecord> redoStack;
    QString filePath;                      // empty for a capture never saved
    QString captureTitle;
    bool dirty = false;
    float zoom = 0, offsetX = 0, offsetY = 0; // the view when set aside; zoom 0 when unknown
    RasterPtr thumbnail;                   // the flattened document fitted into 208 × 120
    QDateTime captureTime;
};

// Whether the document holds work that would be lost: dirty; or, never saved, with objects or
// history, or an image that is not one flat colour.
bool isWorthKeeping(const Document& doc);

// Sets the window's document aside when it is worth keeping (the caller has finished any text
// edit first). A file keeps one set-aside version, the newest. `view` may be null. Returns the
// new record's id, 0 when nothing was kept.
int32_t setAsideCurrent(Library& lib, const Document& doc, const View* view);

// Shows another document in the window: the current one is set aside first, then the new image,
// objects, path and title are installed with an empty history, not dirty, captured now; the
// library is rebuilt. The caller lays out the canvas (fits the view) afterwards.
void replaceDocument(Library& lib, Document& doc, const View* view, RasterPtr image, std::vector<Obj> objects,
                     const QString& filePath, const QString& captureTitle);

// Brings back the set-aside document at `index`, setting the current one aside in its place, and
// restores the view it had (into `view`, when given and the saved zoom is known). False, with
// nothing changed, for an index outside the list.
bool openSetAside(Library& lib, Document& doc, View* view, int index);
// Drops the set-aside document at `index` for good; the caller rebuilds the library.
bool discardSetAside(Library& lib, int index);

// The first set-aside document of the file `path` (compared without case), or -1.
int findSetAside(const Library& lib, const QString& path);
int findSetAsideById(const Library& lib, int32_t id);

// 1 when the window's document is worth keeping, plus every set-aside document.
int unsavedCount(const Library& lib, const Document& doc);

// The picture of a document for its tile: flattened (the bare image when the annotations cannot
// be drawn) and fitted into 208 × 120, never enlarged.
RasterPtr documentThumbnail(const Document& doc);
// lib.currentThumb for the window's document, made again only when the document changed.
RasterPtr currentThumbnail(Library& lib, const Document& doc);
