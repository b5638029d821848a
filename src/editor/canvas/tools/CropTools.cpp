// The tools that cut the image: Crop (a rectangle drawn, moved and resized, applied with Enter)
// and Cut Out (a strip dragged across the image, removed on release).
#include "editor/canvas/tools/ToolBehaviours.h"

#include "common/Fonts.h"
#include "editor/canvas/tools/ToolMarks.h"
#include "editor/imageops/ImageOps.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// fromRgba keeps the alpha byte; QColor's plain QRgb constructor would drop it and paint
// translucent colours opaque.
QColor argb(uint32_t c) { return QColor::fromRgba(c); }

// The pending crop lives in the document (Enter, the properties bar and text recognition use it);
// the drag that shapes it, and its picture on the canvas, are the tool's.
class CropTool final : public ToolBehaviour {
public:
    // Picks what the drag will do, and the order matters: handles are tested before the inside of
    // the rectangle, because a handle overlaps it and would otherwise start a move. A press
    // anywhere else starts a new rectangle.
    void press(CanvasTools& c, const Pointer& p) override
    {
        Document& e = c.doc;
        const int h = c.hitCropHandle(p.screen);
        if (h >= 0) {
            handle_ = h;
            atPress_ = e.cropRect;
            mode_ = Mode::Handle;
            return;
        }
        if (e.cropPending && e.cropRect.contains(p.image)) {
            // The first click's release has already set the mode back to None, so returning here
            // leaves no drag running after the crop is applied.
            if (p.doubleClick) {
                c.applyCrop();
                return;
            }
            atPress_ = e.cropRect;
            mode_ = Mode::Move;
            return;
        }
        // Not pending while it is being drawn, so the preview shows no handles. A plain click
        // outside the old crop therefore discards it: the release finds an empty rectangle and
        // clears it.
        e.cropPending = false;
        e.cropRect = QRectF(p.image, QSizeF(0, 0));
        mode_ = Mode::Draw;
        c.notify(DocChange::Crop);
    }

    void move(CanvasTools& c, const Pointer& p) override
    {
        Document& e = c.doc;
        const QPointF start = c.st.dragStart;
        // Moving and resizing start from the rectangle saved at the press, not from the last
        // result, so repeated moves add up no error. Normalizing keeps the size positive: drawing
        // from (50, 40) to (20, 10) gives a 30 × 30 rectangle at (20, 10).
        switch (mode_) {
        case Mode::Draw: e.cropRect = QRectF(start, p.image).normalized(); break;
        case Mode::Move: e.cropRect = atPress_.translated(p.image - start); break;
        case Mode::Handle: e.cropRect = resizedBox(atPress_, handle_, p.image, false).normalized(); break;
        case Mode::None: return;
        }
        c.notify(DocChange::Crop);
    }

    void release(CanvasTools& c, const Pointer& p) override
    {
        (void)p;
        Document& e = c.doc;
        const Mode mode = mode_;
        mode_ = Mode::None;
        // Only a newly drawn rectangle is judged here; a moved or resized one stays pending as it
        // was.
        if (mode == Mode::Draw) {
            const double z = c.view.zoom;
            // The minimum is 4 screen pixels on each side, so it depends on the zoom: 2 image
            // pixels are enough at zoom 2, but 8 are needed at zoom 0.5.
            e.cropPending = e.cropRect.width() * z >= 4 && e.cropRect.height() * z >= 4;
            if (!e.cropPending)
                e.cropRect = QRectF();
            c.notify(DocChange::Crop);
        }
    }

    bool dragging() const override { return mode_ != Mode::None; }

    void activate(CanvasTools& c, Tool) override { dropSelections(c, false); }
    // Leaving the tool drops the crop waiting for Enter; choosing Crop again keeps it.
    void deactivate(CanvasTools& c, Tool next) override
    {
        if (next == Tool::Crop)
            return;
        c.doc.cropPending = false;
        c.doc.cropRect = QRectF();
    }

    Qt::CursorShape cursor(const CanvasTools& c, QPointF screen) const override
    {
        return c.hitCropHandle(screen) >= 0 ? Qt::SizeAllCursor : ToolBehaviour::cursor(c, screen);
    }

    // The shade outside the rectangle, its rule-of-thirds lines and border, the handles of a
    // pending crop and the size label above it.
    void paintPreview(const CanvasTools& c, QPainter& p, const QRectF& canvas) const override
    {
        const Document& doc = c.doc;
        const View& view = c.view;
        if (!doc.cropPending && mode_ != Mode::Draw)
            return;
        const QRectF crop = view.toScreen(doc.cropRect.normalized());
        QPainterPath outside;
        outside.addRect(canvas);
        QPainterPath hole;
        hole.addRect(crop);
        // While the rectangle is still empty, just after the press, the whole canvas is shaded and
        // nothing more is drawn.
        p.fillPath(outside.subtracted(hole), argb(kCanvasCropShade));
        if (crop.isEmpty())
            return;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(argb(kCanvasCropThirds), 1));
        for (int i = 1; i < 3; ++i) {
            // The multiplication comes first and is in floating point, so i / 3 is never an
            // integer division. A crop 300 wide starting at 30 gets its lines at 130 and 230.
            const double x = crop.left() + crop.width() * i / 3, y = crop.top() + crop.height() * i / 3;
            p.drawLine(QPointF(x, crop.top()), QPointF(x, crop.bottom()));
            p.drawLine(QPointF(crop.left(), y), QPointF(crop.right(), y));
        }
        p.setPen(QPen(argb(kCanvasCropBorder), 1.5));
        p.drawRect(crop);
        if (doc.cropPending) {
            const double r = view.dpi(5);
            // The outline grows with the display scale but stays at least 1.5 wide: scale 1 gives
            // 1.5, scale 2 gives 2.5.
            p.setPen(QPen(argb(kCanvasAccent), std::max(std::round(view.displayScale()) + 0.5, 1.5)));
            p.setBrush(argb(kCanvasHandleFill));
            const double mx = crop.center().x(), my = crop.center().y();
            // Clockwise from the top-left, the numbering resizedBox uses for its handles. Their
            // size comes from the display scale, not the zoom.
            for (QPointF h : {crop.topLeft(), QPointF(mx, crop.top()), crop.topRight(), QPointF(crop.right(), my),
                              crop.bottomRight(), QPointF(mx, crop.bottom()), crop.bottomLeft(), QPointF(crop.left(), my)})
                p.drawRect(QRectF(h.x() - r, h.y() - r, 2 * r, 2 * r));
        }
        QFont font(UiFontFamilyName());
        font.setBold(true);
        // Qt rejects a pixel size of zero or less, hence the lower bound of 1.
        font.setPixelSize(std::max(1, view.dpi(12)));
        p.setFont(font);
        // The label gives the size in image pixels, whatever the zoom: 640.4 by 479.6 reads 640 ×
        // 480.
        const QRectF b = doc.cropRect.normalized();
        const QString label = QStringLiteral("%1 × %2").arg(std::lround(b.width())).arg(std::lround(b.height()));
        const QFontMetrics fm(font);
        const int pad = view.dpi(4);
        QRectF box(0, 0, fm.horizontalAdvance(label) + 2 * pad, fm.height() + pad);
        box.moveBottomLeft(crop.topLeft() - QPointF(0, view.dpi(2)));
        p.setPen(Qt::NoPen);
        p.fillRect(box, argb(kCanvasLabelBackground));
        p.setPen(argb(kCanvasLabelText));
        p.drawText(box, Qt::AlignCenter, label);
    }

private:
    enum class Mode { None, Draw, Move, Handle };
    Mode mode_ = Mode::None;
    int handle_ = -1;
    QRectF atPress_;   // the crop rectangle at the press (moving, a handle)
};

// Keeps the strip to itself while dragging and leaves the document alone until the release, so the
// preview is the only sign of the coming cut.
class CutOutTool final : public ToolBehaviour {
public:
    void press(CanvasTools& c, const Pointer& p) override
    {
        (void)c; (void)p;
        cutting_ = true;
        // Clearing the strip makes a click without movement harmless, since the release then
        // measures a width of zero.
        strip_ = QRectF();
    }

    void move(CanvasTools& c, const Pointer& p) override
    {
        if (!cutting_)
            return;
        const QPointF start = c.st.dragStart;
        const QPointF d = p.image - start;
        const int dir = c.options.cutDirection;
        const QSize s = c.view.imageSize();
        // In automatic mode the longer direction of the drag decides, and a tie gives a horizontal
        // strip. It is decided again on each move, so the strip can turn mid-drag. A drag of (40,
        // 10) marks a band 40 wide over the full image height.
        vertical_ = dir == 2 || (dir == 0 && std::abs(d.x()) > std::abs(d.y()));
        if (vertical_)
            strip_ = QRectF(std::min(start.x(), p.image.x()), 0, std::abs(d.x()), s.height());
        else
            strip_ = QRectF(0, std::min(start.y(), p.image.y()), s.width(), std::abs(d.y()));
    }

    void release(CanvasTools& c, const Pointer& p) override
    {
        (void)p;
        cutting_ = false;
        const QRectF strip = strip_;
        // Emptied before the cut, so a repaint caused by it no longer shows the old strip over the
        // changed image.
        strip_ = QRectF();
        // The edges are rounded to whole pixels before the size is tested: 10.4 to 12.6 becomes 10
        // to 13 and is cut, while 10.6 to 12.4 becomes 11 to 12 and is ignored.
        const double from = std::round(vertical_ ? strip.left() : strip.top());
        const double to = std::round(vertical_ ? strip.right() : strip.bottom());
        if (to - from < 2)
            return;
        const Status s = cutOut(c.doc, int(from), int(to), vertical_, c.options.cutEdge);
        if (!s) {
            c.showMessage(s.error);
            return;
        }
        // Reached only after a successful cut, when the image has a new size to fit; a failure
        // shows its message and leaves the view as it was.
        c.fitToWindow();
    }

    bool dragging() const override { return cutting_; }
    void activate(CanvasTools& c, Tool) override { dropSelections(c, false); }

    void paintPreview(const CanvasTools& c, QPainter& p, const QRectF& canvas) const override
    {
        (void)canvas;
        if (!strip_.isEmpty())
            p.fillRect(c.view.toScreen(strip_), argb(kCanvasCutStrip));
    }

private:
    bool cutting_ = false;
    // True when the strip is an upright band, so its left and right edges bound the cut; otherwise
    // its top and bottom do.
    bool vertical_ = false;
    QRectF strip_;   // the strip to remove (image coordinates)
};

} // namespace

// Both classes are local to this source, so these functions are how other code obtains them.
std::unique_ptr<ToolBehaviour> makeCropTool() { return std::make_unique<CropTool>(); }
std::unique_ptr<ToolBehaviour> makeCutOutTool() { return std::make_unique<CutOutTool>(); }
