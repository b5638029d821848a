/*
 * Swaps documents in and out of an editor window's single Document while keeping replaced work in
 * lib.setAside, newest at the front. A swap first copies the current document and its view into a
 * record if isWorthKeeping accepts it, then overwrites the Document through installDocument, and
 * last calls refreshLibrary, which reads both to build the tiles. Positions in the list shift with
 * every swap, while a record's id stays the same.
 */
#include "library/SetAside.h"

#include "common/ImageFiles.h"
#include "editor/canvas/view/View.h"
#include "library/LibraryIndex.h"

#include <algorithm>
#include <cmath>

namespace {

// Touched only on the UI thread.
int32_t g_lastSetAsideId = 0;

// Puts a document into the window's Document the way a newly loaded one arrives: a new image
// version, no selection, no pending crop; the tools and their styles stay the window's (its
// Step tool continues after the new document's steps once the swap is done).
void installDocument(Document& doc, RasterPtr image, std::vector<Obj> objects, std::vector<UndoRecord> undoStack,
                     std::vector<UndoRecord> redoStack, const QString& filePath, const QString& captureTitle,
                     bool dirty, const QDateTime& captureTime)
{
    setImage(doc, std::move(image));
    doc.objects = std::move(objects);
    doc.undoStack = std::move(undoStack);
    doc.redoStack = std::move(redoStack);
    doc.selection.clear();
    clearImageSelection(doc);
    doc.cropPending = false;
    doc.cropRect = {};
    doc.filePath = filePath;
    doc.captureTitle = captureTitle;
    doc.dirty = dirty;
    doc.captureTime = captureTime;
    // Sent once all fields are set, so nobody is notified of a half-swapped document.
    notifyChanged(doc, DocChange::All);
}

} // namespace

bool isWorthKeeping(const Document& doc)
{
    if (doc.dirty)
        return true;
    // A clean document with a path counts as stored on disk, so its objects and pixels are not
    // examined.
    if (!doc.filePath.isEmpty())
        return false;
    if (!doc.objects.empty() || !doc.undoStack.empty())
        return true;
    const Raster* image = doc.image.get();
    // Also guards the pixel(0, 0) read below against a null or empty image.
    if (!image || image->pixelCount() < 2)
        return false;
    const uint32_t first = image->pixel(0, 0);
    for (int y = 0; y < image->height(); ++y) {
        const uint32_t* row = image->row(y);
        for (int x = 0; x < image->width(); ++x)
            if (row[x] != first)
                return true;
    }
    return false;
}

RasterPtr documentThumbnail(const Document& doc)
{
    Result<Flattened> flat = flatten(doc);
    Raster picture = flat ? std::move(flat.value.image) : (doc.image ? *doc.image : Raster());
    if (picture.isEmpty())
        return {};
    // The tighter side decides: 1920 × 1080 gives min(0.108, 0.111, 1.0), hence 208 × 117. The 1.0
    // keeps small pictures at their size.
    const double scale = std::min({double(kDocThumbWidth) / picture.width(), double(kDocThumbHeight) / picture.height(), 1.0});
    const int w = std::max(1, int(std::lround(picture.width() * scale)));
    // A 10000 × 10 strip would round to height 0 without the lower bound of 1.
    const int h = std::max(1, int(std::lround(picture.height() * scale)));
    if (w == picture.width() && h == picture.height())
        return MakeRasterPtr(std::move(picture));
    return MakeRasterPtr(ResizeRaster(picture, w, h));
}

RasterPtr currentThumbnail(Library& lib, const Document& doc)
{
    // Image version 3 with 2 undo records and 5 objects gives 300205; an undo changes the key
    // through the stack size.
    const int64_t key = int64_t(doc.imageVersion) * 100000 + int64_t(doc.undoStack.size()) * 100
                        + int64_t(doc.objects.size());
    if (!lib.currentThumb || key != lib.currentThumbKey) {
        lib.currentThumb = documentThumbnail(doc);
        lib.currentThumbKey = key;
    }
    return lib.currentThumb;
}

int32_t setAsideCurrent(Library& lib, const Document& doc, const View* view)
{
    if (!isWorthKeeping(doc))
        return 0;
    SetAsideDoc s;
    s.id = ++g_lastSetAsideId;
    s.image = doc.image;
    s.objects = doc.objects;
    s.undoStack = doc.undoStack;
    s.redoStack = doc.redoStack;
    s.filePath = doc.filePath;
    s.captureTitle = doc.captureTitle;
    s.dirty = doc.dirty;
    if (view) {
        s.zoom = view->zoom;
        s.offsetX = view->offsetX;
        s.offsetY = view->offsetY;
    }
    s.thumbnail = documentThumbnail(doc);
    s.captureTime = doc.captureTime;
    // Runs before the insert, so the new record cannot match itself. Captures without a path never
    // displace one another.
    if (!s.filePath.isEmpty())
        std::erase_if(lib.setAside, [&s](const SetAsideDoc& other) { return samePath(other.filePath, s.filePath); });
    lib.setAside.insert(lib.setAside.begin(), std::move(s));
    // The id is read from the list because s has been moved from.
    return lib.setAside.front().id;
}

void replaceDocument(Library& lib, Document& doc, const View* view, RasterPtr image, std::vector<Obj> objects,
                     const QString& filePath, const QString& captureTitle)
{
    // Must come first: installDocument overwrites the fields that are copied here.
    setAsideCurrent(lib, doc, view);
    installDocument(doc, std::move(image), std::move(objects), {}, {}, filePath, captureTitle, false,
                    QDateTime::currentDateTimeUtc());
    refreshLibrary(lib, doc);
}

bool openSetAside(Library& lib, Document& doc, View* view, int index)
{
    if (index < 0 || size_t(index) >= lib.setAside.size())
        return false;
    // Taken out before the current document goes in: the insert at the front would turn index 1
    // into 2, and a current document of the same file would erase this very record.
    SetAsideDoc s = std::move(lib.setAside[size_t(index)]);
    lib.setAside.erase(lib.setAside.begin() + index);
    setAsideCurrent(lib, doc, view);
    installDocument(doc, std::move(s.image), std::move(s.objects), std::move(s.undoStack), std::move(s.redoStack),
                    s.filePath, s.captureTitle, s.dirty, s.captureTime);
    // Zoom 0 marks a record made without a view, which leaves the present view alone. Otherwise
    // zoom and offsets are written after setImageSize, so the saved values are the ones that
    // remain.
    if (view && s.zoom > 0) {
        view->setImageSize(QSize(doc.image->width(), doc.image->height()));
        view->zoom = s.zoom;
        view->offsetX = s.offsetX;
        view->offsetY = s.offsetY;
    }
    refreshLibrary(lib, doc);
    return true;
}

bool discardSetAside(Library& lib, int index)
{
    if (index < 0 || size_t(index) >= lib.setAside.size())
        return false;
    // Later records move down one index, and lib.entries still holds the dropped tile until the
    // next refresh.
    lib.setAside.erase(lib.setAside.begin() + index);
    return true;
}

int findSetAside(const Library& lib, const QString& path)
{
    // An empty path finds nothing, since samePath rejects it, so unsaved captures can only be
    // found by id.
    for (size_t i = 0; i < lib.setAside.size(); ++i)
        if (samePath(lib.setAside[i].filePath, path))
            return int(i);
    return -1;
}

int findSetAsideById(const Library& lib, int32_t id)
{
    for (size_t i = 0; i < lib.setAside.size(); ++i)
        if (lib.setAside[i].id == id)
            return int(i);
    return -1;
}

int unsavedCount(const Library& lib, const Document& doc)
{
    // Set-aside records count without a new check, as each passed isWorthKeeping on entry.
    return (isWorthKeeping(doc) ? 1 : 0) + int(lib.setAside.size());
}
