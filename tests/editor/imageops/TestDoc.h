#pragma once
// Shared fixtures of the image-operation tests: a document whose every pixel is different, so a
// point's pixel identifies the image feature it lies on, and a snapshot of everything a refused
// operation must leave alone.
#include "editor/imageops/ImageOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace testdoc {

// Pixel (x, y) is 0xFF000000 | x << 12 | y: unique for images up to 4096 a side.
inline Raster UniqueImage(int w, int h)
{
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y, 0xFF000000u | uint32_t(x) << 12 | uint32_t(y));
    return r;
}

// The pixel under a point, or 0 outside the image.
inline uint32_t Feature(const Raster& r, double x, double y)
{
    const int px = int(std::floor(x)), py = int(std::floor(y));
    if (px < 0 || py < 0 || px >= r.width() || py >= r.height())
        return 0;
    return r.pixel(px, py);
}

inline bool SameGeometry(const Obj& a, const Obj& b)
{
    return a.kind == b.kind && a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2
        && a.cx == b.cx && a.cy == b.cy && a.hasControl == b.hasControl && a.points == b.points
        && a.image == b.image;
}

// Everything an operation may touch, to compare before and after a refusal.
struct Snapshot {
    RasterPtr image;
    Raster pixels;
    int32_t version;
    std::vector<Obj> objects;
    size_t undo, redo;
    bool dirty, cropPending, hasSelection;
    std::vector<uint8_t> mask;

    explicit Snapshot(const Document& e)
        // The pixels deep-copied, so a change made in place would show.
        : image(e.image),
          pixels(Raster::fromPixels(e.image->pixels(), e.image->width(), e.image->height(),
                                    e.image->width() * 4)),
          version(e.imageVersion), objects(e.objects),
          undo(e.undoStack.size()), redo(e.redoStack.size()), dirty(e.dirty),
          cropPending(e.cropPending), hasSelection(e.hasImageSelection), mask(e.selectionMask)
    {
    }

    void ExpectUnchanged(const Document& e, const char* what) const
    {
        EXPECT_EQ(e.image, image) << what;
        EXPECT_TRUE(*e.image == pixels) << what;
        EXPECT_EQ(e.imageVersion, version) << what;
        ASSERT_EQ(e.objects.size(), objects.size()) << what;
        for (size_t i = 0; i < objects.size(); ++i)
            EXPECT_TRUE(SameGeometry(e.objects[i], objects[i])) << what << " object " << i;
        EXPECT_EQ(e.undoStack.size(), undo) << what;
        EXPECT_EQ(e.redoStack.size(), redo) << what;
        EXPECT_EQ(e.dirty, dirty) << what;
        EXPECT_EQ(e.cropPending, cropPending) << what;
        EXPECT_EQ(e.hasImageSelection, hasSelection) << what;
        EXPECT_EQ(e.selectionMask, mask) << what;
    }
};

// A clean document with a redo history, a pending crop and an image selection, so a refusal that
// touched any of them would show.
inline std::unique_ptr<Document> BusyDoc(const Raster& image)
{
    auto e = newDocument(image);
    e->redoStack.push_back(UndoRecord{e->image, {}});
    e->dirty = false;
    e->cropPending = true;
    e->cropRect = QRectF(1, 1, 4, 4);
    e->selectionMask.assign(e->image->pixelCount(), 0);
    e->selectionMask[0] = 1;
    e->selectionBounds = {0, 0, 1, 1};
    e->hasImageSelection = true;
    return e;
}

} // namespace testdoc
