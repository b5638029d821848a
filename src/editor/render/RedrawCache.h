#pragma once
// Pictures of objects kept between canvas redraws. Drawing an annotation means anti-aliased fills,
// often three times over (two shadow passes and the object); a redraw that changes nothing about an
// object only needs its finished pixels. The cache renders each object once into a premultiplied
// picture covering what it paints, at the painter's scale, and composites that picture on later
// redraws for as long as nothing that affects the drawing has changed.
//
// It is for the interactive canvas only: flatten, export and thumbnails keep drawing objects
// directly, so saved pixels never depend on what the view happened to cache. Compositing a finished
// picture differs from drawing straight onto the canvas only by rounding (at most a level or two
// per channel where anti-aliased or translucent pixels overlap).
//
// Like the renderer, use it on the UI thread only.
#include "editor/model/Obj.h"
#include "editor/model/RenderHooks.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

class QPainter;

class RedrawCache {
public:
    // Draws the objects the way flatten does (spotlights first, then every other object in list
    // order) onto a painter whose world coordinates are image pixels. `deviceClip` limits the work
    // to a device rectangle (the area being repainted); an empty one means the whole device. Objects
    // whose drawing misses it are skipped, and nothing outside it is painted. Pictures are used when the world transform is a scale
    // plus translation and the painter draws with SourceOver at full opacity; otherwise, and for
    // pictures larger than the picture limit, objects are drawn directly.
    void draw(QPainter& painter, const std::vector<Obj>& objects, const DrawSource& source, QRect deviceClip = {});

    // Drops every picture.
    void clear();
    // Pictures unused for longer than this many draws are dropped, and the least recently used
    // ones go while the total exceeds the byte budget (pictures of the current draw always stay).
    void setByteBudget(qint64 bytes) { budget_ = bytes; }
    qint64 bytes() const { return bytes_; }
    int pictureCount() const { return int(entries_.size()); }
    // Pictures rendered (not reused) during the last draw; 0 on a fully warm redraw.
    int renderedLastDraw() const { return rendered_; }

private:
    struct Entry {
        QImage picture;          // premultiplied, device pixels, trimmed to what was painted; null when nothing was
        QPoint offset;           // picture's top-left minus the whole-pixel part of the translation
        uint64_t lastUse = 0;
        RasterPtr keepImage;     // holds an Image object's picture so its address stays unique
    };
    void drawOne(QPainter& painter, const Obj& object, const DrawSource& source, const QRect& clip, bool pictures);
    void trim();

    QHash<QByteArray, Entry> entries_;
    QByteArray key_;             // scratch, reused between objects
    qint64 bytes_ = 0;
    qint64 budget_ = qint64(192) << 20;
    uint64_t frame_ = 0;
    int rendered_ = 0;
    bool clipped_ = false;       // this draw covers part of the device only
};
