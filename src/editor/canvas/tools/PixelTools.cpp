// The pixel tools: Fill, Erase, Selection, Wand, Crop, Cut Out and the Eyedropper.
#include "editor/canvas/tools/ToolBehaviours.h"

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

QPoint pixelOf(QPointF p) { return QPoint(int(std::floor(p.x())), int(std::floor(p.y()))); }

class FillTool final : public ToolBehaviour {
public:
    void press(CanvasTools& c, const Pointer& p) override
    {
        if (!c.insideImage(p.image))
            return;
        const QPoint px = pixelOf(p.image);
        const Status s = floodFill(c.doc, px.x(), px.y(), c.doc.toolStyles[Tool::Fill].fillColor,
                                   c.options.tolerance);
        if (!s)
            c.showMessage(s.error);
    }
};

// One undo record at the press, then the eraser follows the pointer segment by segment.
class EraseTool final : public ToolBehaviour {
public:
    void press(CanvasTools& c, const Pointer& p) override
    {
        const Status begun = beginErase(c.doc);
        if (!begun) {
            c.showMessage(begun.error);
            return;
        }
        c.st.dragMode = DragMode::Erase;
        c.st.lastImagePoint = p.image;
        erase(c, p.image);
    }
    void move(CanvasTools& c, const Pointer& p) override
    {
        if (c.st.dragMode == DragMode::Erase)
            erase(c, p.image);
    }

private:
    static void erase(CanvasTools& c, QPointF to)
    {
        eraseSegment(c.doc, c.st.lastImagePoint, to, c.doc.toolStyles[Tool::Erase].width, c.options.eraseTarget == 1);
        c.st.lastImagePoint = to;
    }
};

class SelectTool final : public ToolBehaviour {
public:
    explicit SelectTool(bool wand) : wand_(wand) {}

    void press(CanvasTools& c, const Pointer& p) override
    {
        if (liftImageSelection(c, p))
            return;
        Document& e = c.doc;
        if (!wand_) {
            c.st.dragMode = DragMode::ImageSelect;
            c.st.selectRect = QRectF(p.image, QSizeF(0, 0));
            c.st.selectDrawing = true;
            c.st.lasso.assign(1, p.image);
            return;
        }
        if (!c.insideImage(p.image)) {
            clearImageSelection(e);
            c.notify(DocChange::ImageSelection);
            return;
        }
        const QPoint px = pixelOf(p.image);
        std::vector<uint8_t> m = selectSimilar(e, px.x(), px.y(), c.options.tolerance, c.options.contiguous);
        const bool has = e.hasImageSelection && e.selectionMask.size() == m.size();
        if (p.shift() && has) {
            for (size_t i = 0; i < m.size(); ++i)
                m[i] = (m[i] || e.selectionMask[i]) ? 1 : 0;
        } else if (p.alt()) {
            for (size_t i = 0; i < m.size(); ++i)
                m[i] = (has && e.selectionMask[i] && !m[i]) ? 1 : 0;
        }
        setImageSelection(e, std::move(m));
    }

    void move(CanvasTools& c, const Pointer& p) override
    {
        Interaction& st = c.st;
        if (st.dragMode == DragMode::ImageSelect) {
            if (c.options.selectionShape == 2) {
                const QPointF last = c.view.toScreen(st.lasso.back());
                if (QLineF(last, p.screen).length() > 2)
                    st.lasso.push_back(p.image);
            } else {
                QPointF q = p.image;
                if (p.shift()) {
                    const QPointF d = q - st.dragStart;
                    const double side = std::max(std::abs(d.x()), std::abs(d.y()));
                    q = st.dragStart + QPointF(d.x() < 0 ? -side : side, d.y() < 0 ? -side : side);
                }
                st.selectRect = QRectF(st.dragStart, q);
            }
        } else if (st.dragMode == DragMode::MoveObjects) {
            dragObjects(c, p);   // a lifted selection
        }
    }

    void release(CanvasTools& c, const Pointer& p) override
    {
        Document& e = c.doc;
        Interaction& st = c.st;
        if (st.dragMode == DragMode::MoveObjects) {
            finishObjectDrag(c);
            return;
        }
        if (st.dragMode != DragMode::ImageSelect)
            return;
        const QSize size(e.image->width(), e.image->height());
        const int shape = c.options.selectionShape;
        const QRectF r = st.selectRect.normalized();
        std::vector<uint8_t> m;
        if (shape == 2 && st.lasso.size() >= 3)
            m = lassoMask(size, st.lasso);
        else if (shape != 2 && r.width() * c.view.zoom >= 3 && r.height() * c.view.zoom >= 3)
            m = shape == 1 ? ellipseMask(size, r) : rectangleMask(size, r);
        st.selectDrawing = false;
        st.lasso.clear();
        st.selectRect = QRectF();
        if (m.empty()) {
            clearImageSelection(e);
            c.notify(DocChange::ImageSelection);
            return;
        }
        if (p.shift() && e.hasImageSelection && e.selectionMask.size() == m.size())
            for (size_t i = 0; i < m.size(); ++i)
                m[i] = (m[i] || e.selectionMask[i]) ? 1 : 0;
        setImageSelection(e, std::move(m));
    }

private:
    bool wand_;
};

class CropTool final : public ToolBehaviour {
public:
    void press(CanvasTools& c, const Pointer& p) override
    {
        Document& e = c.doc;
        Interaction& st = c.st;
        const int h = c.hitCropHandle(p.screen);
        if (h >= 0) {
            st.dragHandle = h;
            st.cropAtPress = e.cropRect;
            st.dragMode = DragMode::CropHandle;
            return;
        }
        if (e.cropPending && e.cropRect.contains(p.image)) {
            if (p.doubleClick) {
                c.applyCrop();
                return;
            }
            st.cropAtPress = e.cropRect;
            st.dragMode = DragMode::CropMove;
            return;
        }
        e.cropPending = false;
        e.cropRect = QRectF(p.image, QSizeF(0, 0));
        st.dragMode = DragMode::CropDraw;
        c.notify(DocChange::Crop);
    }

    void move(CanvasTools& c, const Pointer& p) override
    {
        Document& e = c.doc;
        Interaction& st = c.st;
        switch (st.dragMode) {
        case DragMode::CropDraw: e.cropRect = QRectF(st.dragStart, p.image).normalized(); break;
        case DragMode::CropMove: e.cropRect = st.cropAtPress.translated(p.image - st.dragStart); break;
        case DragMode::CropHandle:
            e.cropRect = resizedBox(st.cropAtPress, st.dragHandle, p.image, false).normalized();
            break;
        default: return;
        }
        c.notify(DocChange::Crop);
    }

    void release(CanvasTools& c, const Pointer& p) override
    {
        (void)p;
        Document& e = c.doc;
        if (c.st.dragMode == DragMode::CropDraw) {
            const double z = c.view.zoom;
            e.cropPending = e.cropRect.width() * z >= 4 && e.cropRect.height() * z >= 4;
            if (!e.cropPending)
                e.cropRect = QRectF();
            c.notify(DocChange::Crop);
        }
    }
};

class CutOutTool final : public ToolBehaviour {
public:
    void press(CanvasTools& c, const Pointer& p) override
    {
        c.st.dragMode = DragMode::CutStrip;
        c.st.cutStrip = QRectF();
    }

    void move(CanvasTools& c, const Pointer& p) override
    {
        if (c.st.dragMode != DragMode::CutStrip)
            return;
        const QPointF d = p.image - c.st.dragStart;
        const int dir = c.options.cutDirection;
        const QSize s = c.view.imageSize();
        c.st.cutVertical = dir == 2 || (dir == 0 && std::abs(d.x()) > std::abs(d.y()));
        if (c.st.cutVertical)
            c.st.cutStrip = QRectF(std::min(c.st.dragStart.x(), p.image.x()), 0, std::abs(d.x()), s.height());
        else
            c.st.cutStrip = QRectF(0, std::min(c.st.dragStart.y(), p.image.y()), s.width(), std::abs(d.y()));
    }

    void release(CanvasTools& c, const Pointer& p) override
    {
        (void)p;
        const QRectF strip = c.st.cutStrip;
        c.st.cutStrip = QRectF();
        const double from = std::round(c.st.cutVertical ? strip.left() : strip.top());
        const double to = std::round(c.st.cutVertical ? strip.right() : strip.bottom());
        if (to - from < 2)
            return;
        const Status s = cutOut(c.doc, int(from), int(to), c.st.cutVertical, c.options.cutEdge);
        if (!s) {
            c.showMessage(s.error);
            return;
        }
        c.fitToWindow();
    }
};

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
        one.fill(Qt::transparent);
        {
            QPainter painter(&one);
            painter.drawImage(QPoint(0, 0), e.image->toQImage(), QRect(px, QSize(1, 1)));
            painter.translate(-px.x(), -px.y());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            if (objectDrawer())
                drawInOrder(painter, e.objects, drawSourceOf(e), objectDrawer());
        }
        const uint32_t colour = 0xFF000000u | (qUnpremultiply(one.pixel(0, 0)) & 0xFFFFFFu);
        if (c.host.rememberColour)
            c.host.rememberColour(colour);
        const QString hex = QStringLiteral("#%1").arg(colour & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
        CopyTextToClipboard(hex);
        if (!e.selection.empty()) {
            pushUndo(e);
            for (int32_t i : e.selection) {
                Obj& o = e.objects[size_t(i)];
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
};

} // namespace

bool liftImageSelection(CanvasTools& c, const Pointer& p)
{
    Document& e = c.doc;
    if (!e.hasImageSelection || p.shift() || p.alt() || !c.insideImage(p.image))
        return false;
    const int W = e.image->width();
    const QPoint px = pixelOf(p.image);
    if (e.selectionMask.size() != e.image->pixelCount() || !e.selectionMask[size_t(px.y()) * W + px.x()])
        return false;
    const auto [l, t, r, b] = e.selectionBounds;
    Raster picture(r - l, b - t);
    if (picture.isEmpty())
        return false;
    Obj o;
    o.kind = Kind::Image;
    o.shadow = false;
    o.width = 0;
    o.x1 = float(l); o.y1 = float(t); o.x2 = float(r); o.y2 = float(b);
    // The lifted pixels become a picture the document's pictures must have room for.
    QString over;
    DocumentBudget budget = budgetOf(e.objects, W, e.image->height(), &over);
    if (over.isEmpty())
        over = budget.pictureRoom(qint64(picture.pixelCount()));
    if (over.isEmpty())
        over = budget.add(o, W, e.image->height());
    if (!over.isEmpty()) {
        c.showMessage(QStringLiteral("The selection can't be lifted: the document would then hold %1.").arg(over));
        return true;
    }
    pushUndo(e);
    Raster& img = detachImage(e);
    for (int y = t; y < b; ++y) {
        uint32_t* row = img.mutableRow(y);
        uint32_t* out = picture.mutableRow(y - t);
        const uint8_t* m = e.selectionMask.data() + size_t(y) * W;
        for (int x = l; x < r; ++x)
            if (m[x]) {
                out[x - l] = row[x];
                row[x] = 0;
            }
    }
    o.image = MakeRasterPtr(std::move(picture));
    clearImageSelection(e);
    e.objects.push_back(o);
    e.selection.assign(1, int32_t(e.objects.size()) - 1);
    Interaction& st = c.st;
    st.dragMode = DragMode::MoveObjects;
    st.undoPushedForDrag = true;
    st.dragOrigins.assign(1, o);
    c.notify(DocChange::All);
    return true;
}

std::unique_ptr<ToolBehaviour> makeFillTool() { return std::make_unique<FillTool>(); }
std::unique_ptr<ToolBehaviour> makeEraseTool() { return std::make_unique<EraseTool>(); }
std::unique_ptr<ToolBehaviour> makeSelectTool(bool wand) { return std::make_unique<SelectTool>(wand); }
std::unique_ptr<ToolBehaviour> makeCropTool() { return std::make_unique<CropTool>(); }
std::unique_ptr<ToolBehaviour> makeCutOutTool() { return std::make_unique<CutOutTool>(); }
std::unique_ptr<ToolBehaviour> makePickTool() { return std::make_unique<PickTool>(); }
