// The pixel tools that paint or pick: Fill, Erase and the Eyedropper.
#include "editor/canvas/tools/ToolBehaviours.h"

#include "editor/canvas/tools/ToolMarks.h"

#include "common/Clipboard.h"
#include "editor/imageops/ImageOps.h"
#include "editor/model/Limits.h"
#include "editor/model/Geometry.h"
#include "editor/undo/History.h"

#include <QLineF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Rounds down instead of towards zero: 7.9 gives 7 and -0.4 gives -1, where a plain conversion to
// int would make it 0 and so a pixel of the image.
QPoint pixelOf(QPointF p) { return QPoint(int(std::floor(p.x())), int(std::floor(p.y()))); }

// The whole edit happens in the press, so the class keeps no state and reports no drag.
class FillTool final : public ToolBehaviour {
public:
    void press(CanvasTools& c, const Pointer& p) override
    {
        // A press beside the image is ignored without a message. The fill itself reports failure
        // through its Status, whose text is then shown.
        if (!c.insideImage(p.image))
            return;
        const QPoint px = pixelOf(p.image);
        const Status s = floodFill(c.doc, px.x(), px.y(), c.toolState.style(Tool::Fill).fillColor,
                                   c.options.tolerance);
        if (!s)
            c.showMessage(s.error);
    }
    void activate(CanvasTools& c, Tool) override { dropSelections(c, true); }
};

// One undo record at the press, then the eraser follows the pointer segment by segment; its ring
// follows the pointer over the canvas.
class EraseTool final : public ToolBehaviour {
public:
    void press(CanvasTools& c, const Pointer& p) override
    {
        // Has to succeed before anything is erased. On failure erasing_ stays false, so the moves
        // that follow do nothing.
        const Status begun = beginErase(c.doc);
        if (!begun) {
            c.showMessage(begun.error);
            return;
        }
        erasing_ = true;
        // The first segment starts and ends at the press point, so the eraser is applied at once,
        // before the pointer has moved.
        last_ = p.image;
        erase(c, p.image);
    }
    void move(CanvasTools& c, const Pointer& p) override
    {
        if (erasing_)
            erase(c, p.image);
    }
    void release(CanvasTools& c, const Pointer& p) override
    {
        (void)c; (void)p;
        erasing_ = false;
    }
    bool dragging() const override { return erasing_; }
    void activate(CanvasTools& c, Tool) override { dropSelections(c, false); }

    void paintPreview(const CanvasTools& c, QPainter& p, const QRectF& canvas) const override
    {
        (void)canvas;
        if (!c.st.hover)
            return;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        // The width is a diameter in image pixels: 20 at zoom 3 gives a radius of 30 on the
        // screen.
        const double r = c.toolState.style(Tool::Erase).width * c.view.zoom / 2;
        p.setPen(QPen(QColor::fromRgba(kCanvasEraserInner), 1));
        p.drawEllipse(c.st.mouseScreenPos, r, r);
        p.setPen(QPen(QColor::fromRgba(kCanvasEraserOuter), 1));
        // One pixel further out than the first ring, so that one of the two tones stands out on
        // dark and on light pictures.
        p.drawEllipse(c.st.mouseScreenPos, r + 1, r + 1);
    }
    bool previewFollowsPointer() const override { return true; }

private:
    // Each segment begins where the last one ended, so fast pointer moves leave no gaps between
    // the points received.
    void erase(CanvasTools& c, QPointF to)
    {
        eraseSegment(c.doc, last_, to, c.toolState.style(Tool::Erase).width, c.options.eraseTarget == 1);
        last_ = to;
    }

    bool erasing_ = false;
    QPointF last_;   // the previous point of this drag (image coordinates)
};

// Picks the colour as it is seen, objects included, then passes it on: to the host, to the
// clipboard as hex, and to the selected objects if there are any.
class PickTool final : public ToolBehaviour {
public:
    void press(CanvasTools& c, const Pointer& p) override
    {
        Document& e = c.doc;
        if (!c.insideImage(p.image))
            return;
        const QPoint px = pixelOf(p.image);
        // The flattened document at one pixel: the image pixel with every object drawn over it.
        QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is cleared before anything is blended
        // onto it.
        one.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // pixel is read.
            QPainter painter(&one);
            painter.drawImage(QPoint(0, 0), e.image->toQImage(), QRect(px, QSize(1, 1)));
            // Shifts the document so that the picked pixel falls on the single pixel of `one`: for
            // (40, 25) the origin moves to (-40, -25).
            painter.translate(-px.x(), -px.y());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            if (objectDrawer())
                drawInOrder(painter, e.objects, drawSourceOf(e), objectDrawer());
        }
        // Premultiplied channels are scaled by alpha, so they are converted back first:
        // half-transparent red, 0x80800000, reads as 0xFF0000. The alpha is then set to full, and
        // a wholly transparent pixel comes out as black.
        const uint32_t colour = 0xFF000000u | (qUnpremultiply(one.pixel(0, 0)) & 0xFFFFFFu);
        if (c.host.rememberColour)
            c.host.rememberColour(colour);
        // Padding to six digits keeps leading zeros: 0x00FF7F becomes #00FF7F.
        const QString hex = QStringLiteral("#%1").arg(colour & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
        CopyTextToClipboard(hex);
        if (!e.selection.empty()) {
            // Pushed only when objects are about to be recoloured; a pick without a selection
            // leaves the document and its history alone.
            pushUndo(e);
            for (int32_t i : e.selection) {
                Obj& o = e.objects[size_t(i)];
                // Each kind takes the colour in one place: Text in its letters, Step in its fill,
                // the others in their stroke.
                if (o.kind == Kind::Text)
                    o.textColor = colour;
                else if (o.kind == Kind::Step)
                    o.fillColor = colour;
                else
                    o.strokeColor = colour;
            }
            c.notify(DocChange::Objects);
        }
        c.showMessage(QStringLiteral("Picked %1 — copied to clipboard and added to recent colours").arg(hex));
    }
    void activate(CanvasTools& c, Tool) override { dropSelections(c, false); }
};

} // namespace

std::unique_ptr<ToolBehaviour> makeFillTool() { return std::make_unique<FillTool>(); }
std::unique_ptr<ToolBehaviour> makeEraseTool() { return std::make_unique<EraseTool>(); }
std::unique_ptr<ToolBehaviour> makePickTool() { return std::make_unique<PickTool>(); }
