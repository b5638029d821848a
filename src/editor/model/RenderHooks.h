#pragma once
// The seam between the document model and the object renderer. The model decides what is drawn,
// in which order and onto which canvas (flatten); the renderer (editor/render) decides how one
// object looks. The renderer's drawObject has the ObjectDrawer shape, and the program installs it
// once at start-up with setObjectDrawer so that code below the renderer (project thumbnails,
// flatten without an explicit drawer) can draw too.
#include "common/Raster.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
struct Obj;

// The document image as the renderer sees it. `image` is the document's Raster: its address is the
// identity that blur caches record (compared, never dereferenced after the image changes).
struct DrawSource {
    const Raster* image = nullptr;   // straight-alpha pixels (blur, pixelate)
    const QImage* bitmap = nullptr;  // the same pixels premultiplied (magnifier lenses)
    int32_t imageVersion = -1;
};

// Draws one object, its shadow included, onto a painter whose world coordinates are image pixels.
// The painter's render hints are set by the caller. Must not throw; an object that cannot be drawn
// is skipped.
using ObjectDrawer = std::function<void(QPainter& painter, const Obj& object, const DrawSource& source)>;

// The order objects are drawn in: spotlights first (they dim everything outside their hole, so no
// object is ever darkened by one), then every other object; each group in list order.
void forEachInDrawOrder(const std::vector<Obj>& objects, const std::function<void(const Obj&)>& visit);
// Every object in that order, each inside its own painter save/restore.
void drawInOrder(QPainter& painter, const std::vector<Obj>& objects, const DrawSource& source,
                 const ObjectDrawer& draw);

// The process-wide drawer (main thread). Empty until the renderer is installed.
void setObjectDrawer(ObjectDrawer drawer);
const ObjectDrawer& objectDrawer();
