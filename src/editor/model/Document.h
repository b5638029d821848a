#pragma once
// The document of one editor window: the image, the annotation objects, their selection, the
// undo history and the image selection (the current tool and the tool styles are the window's:
// ToolState.h); plus the document-level operations
// (installing images, the grown canvas, flattening, the pixels handed to recognition).
#include "common/Raster.h"
#include "common/Status.h"
#include "editor/model/Obj.h"
#include "editor/model/RenderHooks.h"

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <array>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

// What changed in a document: one bit each; listeners get a set of them (DocChanges).
enum class DocChange : uint32_t {
    Image = 1,           // a new image was installed
    Objects = 2,         // objects added, removed, changed or reordered
    Selection = 4,       // the object selection
    ImageSelection = 8,  // the image selection mask
    Crop = 16,           // the pending crop
    History = 32,        // the undo or redo stack, or the dirty flag
    All = 63,
};
// A set of DocChange bits: `a | b` joins, `what & DocChange::Objects` tests (true when not empty).
class DocChanges {
public:
    constexpr DocChanges() = default;
    constexpr DocChanges(DocChange change) : bits_(uint32_t(change)) {}
    constexpr DocChanges operator|(DocChanges o) const { return fromBits(bits_ | o.bits_); }
    constexpr DocChanges operator&(DocChanges o) const { return fromBits(bits_ & o.bits_); }
    // Every change not in the set.
    constexpr DocChanges operator~() const { return fromBits(~bits_ & uint32_t(DocChange::All)); }
    constexpr DocChanges& operator|=(DocChanges o) { bits_ |= o.bits_; return *this; }
    constexpr explicit operator bool() const { return bits_ != 0; }
    constexpr bool operator==(const DocChanges&) const = default;
    constexpr uint32_t bits() const { return bits_; }

private:
    static constexpr DocChanges fromBits(uint32_t bits) { DocChanges c; c.bits_ = bits; return c; }
    uint32_t bits_ = 0;
};
constexpr DocChanges operator|(DocChange a, DocChange b) { return DocChanges(a) | b; }
// A whole-document state kept for undo: the image (shared, never copied) and a copy of the
// objects (pictures and blur caches inside them are shared).
struct UndoRecord {
    RasterPtr image;
    std::vector<Obj> objects;
};

// The image converted once to a premultiplied 32-bit QImage, rebuilt when the image version
// changes. The canvas draws it and magnifier lenses sample it.
struct ImageBitmap {
    QImage bitmap;          // Format_ARGB32_Premultiplied
    int32_t version = -1;   // imageVersion it was built for; -1 when none
    bool opaque = false;    // every pixel of the image is opaque (nothing shows through it)
};

struct Document {
    // Document.
    RasterPtr image;                       // never null once the editor exists
    int32_t imageVersion = 0;              // from a process-wide counter, new for every installed image
    mutable ImageBitmap imageBitmap;       // cache; see ensureImageBitmap
    std::vector<Obj> objects;              // z-order: index 0 is drawn first (bottom)
    std::vector<int32_t> selection;        // indices into objects
    std::vector<UndoRecord> undoStack;     // newest last
    std::vector<UndoRecord> redoStack;
    QString filePath;                      // last opened from / saved to; empty for a new capture
    QString captureTitle;                  // title of the captured window, or empty
    QDateTime captureTime;                 // UTC, set when the editor is created
    bool dirty = false;

    // Image selection.
    std::vector<uint8_t> selectionMask;    // empty, or one byte per image pixel (non-zero = selected)
    std::array<int32_t, 4> selectionBounds{}; // left, top, right-exclusive, bottom-exclusive
    bool hasImageSelection = false;
    RasterPtr selectionOverlay;

    // A crop rectangle waiting for Enter (image coordinates).
    bool cropPending = false;
    QRectF cropRect;

    // Who is told about changes (see notifyChanged); not part of the document's state.
    std::vector<std::pair<int, std::function<void(DocChanges)>>> listeners;
    int nextListenerId = 1;
};

// Views register here to learn what changed (a plain callback list, UI thread only). Returns an
// id for removeListener.
int addListener(Document& e, std::function<void(DocChanges)> listener);
void removeListener(Document& e, int id);
// Tells every listener that the parts in `what` changed. Edits made through the
// model's and the tools' functions call it; code that changes fields directly calls it itself.
void notifyChanged(Document& e, DocChanges what);

// A new document for `image` (shared, never changed afterwards), or null when the image is empty
// (width or height below 1). captureTime is now.
std::unique_ptr<Document> newDocument(const Raster& image, const QString& filePath = {},
                                  const QString& captureTitle = {});

// Installs `raster` as the document image with a new image version. Every cache keyed by the
// version (the image bitmap, blur caches) is thereby invalidated. Null or empty rasters are ignored.
void setImage(Document& e, RasterPtr raster);
// Drops the image selection (mask, bounds and overlay).
void clearImageSelection(Document& e);

// Replaces the image with a private copy through setImage and returns it for changing; the caller
// records its undo record first. The returned raster is shared by nobody else yet.
Raster& detachImage(Document& e);
// The next value of the process-wide image-version counter (UI thread only).
int32_t nextImageVersion();

// The premultiplied bitmap of the current image, rebuilt when the version changed.
const QImage& ensureImageBitmap(const Document& e);
// What the renderer needs to draw objects of this document.
DrawSource drawSourceOf(const Document& e);

// The output rectangle (left, top, width, height) in image coordinates: the image rectangle
// united with the paint bounds of every object except Blur and Spotlight; left/top rounded down
// and not below -8000, right/bottom rounded up and not beyond W + 8000, H + 8000.
QRect grownBounds(const Document& e);
bool isGrown(const Document& e);

enum class FlattenExtent {
    Grown,      // the image grows to fit annotations that reach past it
    ImageOnly,  // the image's own size; objects beyond the edge are clipped
};
struct Flattened {
    Raster image;
    // Where the old image's (0, 0) lies inside the new image (0 unless grown to the left/top).
    int offsetX = 0;
    int offsetY = 0;
};
// The image with the annotations burnt in: spotlights first (in list order), then every other
// object in list order, each drawn by `draw`. Fails when the output would exceed
// maxFlattenPixels (Limits.h) or cannot be allocated.
Result<Flattened> flatten(const Document& e, const ObjectDrawer& draw,
                          FlattenExtent extent = FlattenExtent::Grown);
// The same with the process-wide drawer (see RenderHooks.h); fails when none is installed.
Result<Flattened> flatten(const Document& e, FlattenExtent extent = FlattenExtent::Grown);

// The pixels text recognition and QR reading work on: the selected pixels of the image
// selection's bounding box (unselected pixels transparent, no objects); else the pending crop
// rectangle of the image; else the document flattened at the image size.
Result<Raster> exportImage(const Document& e, const ObjectDrawer& draw);
Result<Raster> exportImage(const Document& e);

// One more than the largest stepNumber among the Step objects; 1 when there are none or when the
// largest is INT32_MAX.
int32_t nextStepNumber(const std::vector<Obj>& objects);
