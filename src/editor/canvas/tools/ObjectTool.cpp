// Move and the twelve drawing tools: creating objects, selecting, moving, handles, rubber band.
#include "editor/canvas/tools/ToolBehaviours.h"

#include "editor/canvas/tools/ToolMarks.h"

#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"
#include "editor/render/Selection.h"
#include "editor/undo/History.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

namespace {

// Measured on the screen rather than in the image, so the click and drag thresholds compared with
// it mean the same hand movement at any zoom.
double screenDistance(const CanvasTools& c, const Pointer& p)
{
    return QLineF(c.st.dragStartScreen, p.screen).length();
}

// The box from `anchor` towards `q` with both sides the larger extent, keeping the signs.
QPointF squareCorner(QPointF anchor, QPointF q)
{
    const double dx = q.x() - anchor.x(), dy = q.y() - anchor.y();
    const double side = std::max(std::abs(dx), std::abs(dy));
    // With dx = 30 and dy = -10 the side is 30 and the offset (30, -30). A zero extent counts as
    // positive: (0, -10) gives (10, -10).
    return anchor + QPointF(dx < 0 ? -side : side, dy < 0 ? -side : side);
}

// Copies the edges as they come, so an inverted rectangle leaves x1 greater than x2.
// resizedByHandle therefore calls normalise afterwards.
void setBox(Obj& o, const QRectF& r)
{
    o.x1 = float(r.left());
    o.y1 = float(r.top());
    o.x2 = float(r.right());
    o.y2 = float(r.bottom());
}

// Creating: the new object follows the pointer.
void shapeNewObject(CanvasTools& c, const Pointer& p, int index)
{
    Obj& o = c.doc.objects[size_t(index)];
    // Nothing here writes x1 and y1. They are the fixed anchor, and each move works out the far
    // corner from them again, so pressing or releasing Shift in mid-drag takes effect at once. The
    // far corner may lie left of or above the anchor until finishNewObject normalises the object.
    const QPointF a(o.x1, o.y1);
    QPointF q = p.image;
    switch (o.kind) {
    case Kind::Arrow:
    case Kind::Line:
        if (p.shift())
            q = constrain45(a, q);
        o.x2 = float(q.x());
        o.y2 = float(q.y());
        break;
    case Kind::Pen: {
        // Puts the anchor in as the first point, so front() and back() below have something to
        // return.
        if (o.points.empty())
            o.points.push_back({o.x1, o.y1});
        if (p.shift()) {
            const ObjPoint first = o.points.front();
            const QPointF end = constrain45(QPointF(first.x, first.y), q);
            // Shift replaces the whole stroke with one straight segment from its first point.
            // Points gathered so far are dropped, and if Shift is let go the freehand stroke goes
            // on from the end of that segment.
            o.points.assign({first, {float(end.x()), float(end.y())}});
        } else {
            const ObjPoint last = o.points.back();
            const QPointF lastScreen = c.view.toScreen(QPointF(last.x, last.y));
            // The spacing is tested on the screen, so a stroke drawn zoomed in gets points closer
            // together in the image. At kMaxPenPoints the stroke stops growing while the drag
            // itself carries on.
            if (QLineF(lastScreen, p.screen).length() >= 2.5 && o.points.size() < kMaxPenPoints)
                o.points.push_back({float(q.x()), float(q.y())});
        }
        break;
    }
    case Kind::Step:
    case Kind::Stamp:
        // These two kinds are kept square with or without Shift; resizedByHandle holds their
        // corner handles to the same rule.
        q = squareCorner(a, q);
        o.x2 = float(q.x());
        o.y2 = float(q.y());
        break;
    default:
        if (p.shift())
            q = squareCorner(a, q);
        o.x2 = float(q.x());
        o.y2 = float(q.y());
        break;
    }
}

// Releasing after creating: a click gives each kind its default size; a drag is normalised.
void finishNewObject(CanvasTools& c, const Pointer& p, int index, bool dirtyAtPress)
{
    Document& e = c.doc;
    // The index was taken at the press, so it is checked against the list as it is now before
    // anything is read through it.
    if (index < 0 || size_t(index) >= e.objects.size())
        return;
    Obj& o = e.objects[size_t(index)];
    const QPointF k = c.st.dragStart;
    // Compares only the press and release points; the path between them plays no part.
    const bool click = screenDistance(c, p) < c.view.dpi(4);
    if (click) {
        if (kindFacts(o.kind).click == ClickRule::Remove) {
            // Nothing drawn: the object goes, and so does its undo record.
            e.objects.erase(e.objects.begin() + index);
            e.selection.clear();
            dropNewestUndo(e);
            // Goes with dropNewestUndo: press pushed the record and saved this flag before placing
            // the object, and both are put back so that an abandoned object leaves no trace of an
            // edit.
            e.dirty = dirtyAtPress;
            c.notify(DocChange::Objects | DocChange::Selection | DocChange::History);
            return;
        }
        // The kind's default size (a pen click leaves a dot).
        if (const std::optional<QRectF> box = clickBox(o.kind, k, o.fontSize, c.view.imageSize()))
            setBox(o, *box);
        if (o.kind == Kind::Callout) {
            const QPointF tail = clickedTailTip(k, o.fontSize);
            o.cx = float(tail.x());
            o.cy = float(tail.y());
            o.hasControl = true;
        }
    } else {
        // Puts the corners in order first, because draggedTailTip then works from the finished
        // object.
        normalise(o);
        if (o.kind == Kind::Callout) {
            const QPointF tail = draggedTailTip(o);
            o.cx = float(tail.x());
            o.cy = float(tail.y());
            o.hasControl = true;
        }
    }
    // A document its reader would cut short is never made: an object past a budget goes again.
    QString over;
    DocumentBudget budget = budgetOf(e.objects, e.image->width(), e.image->height(), &over, index);
    // An empty string means within budget. If the first count already reports an excess, the
    // object is not added to it and that first text goes into the message.
    if (over.isEmpty())
        over = budget.add(o, e.image->width(), e.image->height());
    if (!over.isEmpty()) {
        // Takes the object back as after an empty click. The erase leaves `o` referring to
        // something else or to nothing, so this branch has to return before the code below reads
        // it.
        e.objects.erase(e.objects.begin() + index);
        e.selection.clear();
        dropNewestUndo(e);
        e.dirty = dirtyAtPress;
        c.notify(DocChange::Objects | DocChange::Selection | DocChange::History);
        c.showMessage(QStringLiteral("That object can't be added: the document would then hold %1.").arg(over));
        return;
    }
    // Numbering continues from the object just placed: after step 4 the next is 5. INT32_MAX
    // repeats, since adding to it would overflow. This comes after the budget check, so a refused
    // step uses up no number.
    if (o.kind == Kind::Step)
        c.toolState.style(Tool::Step).stepNumber = o.stepNumber < INT32_MAX ? o.stepNumber + 1 : o.stepNumber;
    c.notify(DocChange::Objects);
    // Text editing opens last, once the object has its final box and has passed the budget check.
    if (o.kind == Kind::Callout || o.kind == Kind::Text)
        c.beginTextEdit(index);
}

// Compares by object kind, not by tool. Highlight and Pen both have Kind::Pen in the tool table,
// so a kind cannot tell which of the two drew a stroke.
bool kindOfToolIs(Tool tool, Kind kind) { return kindOfTool(tool) == int(kindNumber(kind)); }

// One press starts at most one of three drags: creating an object, an ObjectDrag (move or handle),
// or the rubber band. press decides in a fixed order: handle, double-click on text, picking up an
// object, creating, band. move and release then test the three states in the same order, and
// dragging() reports whether one is active.
class ObjectTool final : public ToolBehaviour {
public:
    void press(CanvasTools& c, const Pointer& p) override
    {
        Document& e = c.doc;
        drag_ = ObjectDrag{};
        // Handles are tried before objects, so a handle lying over another object still resizes
        // the selected one.
        const int handle = c.hitHandle(p.screen);
        if (handle >= 0) {
            drag_.startHandle(e, handle);
            return;
        }
        const int hit = c.hitObject(p.image);
        // Works with a drawing tool as well as with Move, and starts no drag. A double-click on
        // another kind of object falls through and is treated as a plain press.
        if (hit >= 0 && p.doubleClick) {
            const Kind kind = e.objects[size_t(hit)].kind;
            if (kind == Kind::Callout || kind == Kind::Text) {
                e.selection.assign(1, hit);
                c.notify(DocChange::Selection);
                c.beginTextEdit(hit);
                return;
            }
        }
        const bool moveTool = c.tool() == Tool::Move;
        bool create = !moveTool && hit < 0;
        if (hit >= 0) {
            if (moveTool) {
                // Shift toggles: with objects 2 and 5 selected, a press on 5 leaves 2, and a press
                // on 7 gives 2, 5 and 7.
                if (p.shift()) {
                    auto it = std::find(e.selection.begin(), e.selection.end(), hit);
                    if (it != e.selection.end())
                        e.selection.erase(it);
                    else
                        e.selection.push_back(hit);
                } else if (!c.isSelected(hit)) {
                    // Reached for an unselected object only. A press on a selected one keeps the
                    // whole selection, so several objects can be dragged together.
                    e.selection.assign(1, hit);
                }
            } else if (!c.isSelected(hit)) {
                // A drawing tool picks up an object that is selected or of its own kind and draws
                // over the others. The Arrow tool pressed on an unselected Shape therefore starts
                // a new arrow on top of it.
                if (kindOfToolIs(c.tool(), e.objects[size_t(hit)].kind))
                    e.selection.assign(1, hit);
                else
                    create = true;
            }
        }
        if (hit >= 0 && !create) {
            // Begins a move even if the press turns out to be a click. The document is left alone
            // until follow sees enough movement.
            drag_.startMove(e);
            c.notify(DocChange::Selection);
            return;
        }
        if (create) {
            // The order matters: the flag is read and the undo record pushed while the new object
            // does not yet exist, so finishNewObject can return to exactly this state.
            dirtyAtPress_ = e.dirty;
            pushUndo(e);
            createdIndex_ = placeNewObject(e, c.toolState, p.image);
            // A negative index means no object was placed, and then no creating drag begins.
            creating_ = createdIndex_ >= 0;
            c.notify(DocChange::Objects | DocChange::Selection);
            return;
        }
        // Only Move on empty space gets this far. Shift keeps the old selection, and the band then
        // adds to it.
        if (!p.shift())
            e.selection.clear();
        banding_ = true;
        rubberBand_ = QRectF(p.image, QSizeF(0, 0));
        c.notify(DocChange::Selection);
    }

    void move(CanvasTools& c, const Pointer& p) override
    {
        if (creating_) {
            if (createdIndex_ >= 0 && size_t(createdIndex_) < c.doc.objects.size()) {
                shapeNewObject(c, p, createdIndex_);
                c.notify(DocChange::Objects);
            }
        } else if (drag_.mode != ObjectDrag::Mode::None) {
            drag_.follow(c, p);
        } else if (banding_) {
            rubberBand_ = QRectF(c.st.dragStart, p.image).normalized();
        }
    }

    void release(CanvasTools& c, const Pointer& p) override
    {
        Document& e = c.doc;
        if (creating_) {
            // Cleared before finishing, so that whatever runs from its notifications or from
            // beginTextEdit sees no object being created.
            creating_ = false;
            finishNewObject(c, p, createdIndex_, dirtyAtPress_);
        } else if (drag_.mode != ObjectDrag::Mode::None) {
            drag_.finish(c);
        } else if (banding_) {
            banding_ = false;
            // Touching the band is enough to be selected, and objects already in the selection are
            // skipped so no index appears twice. A band without width or height intersects
            // nothing, so a plain click adds no object.
            for (int i = 0; i < int(e.objects.size()); ++i)
                if (bounds(e.objects[size_t(i)]).intersects(rubberBand_) && !c.isSelected(i))
                    e.selection.push_back(i);
            rubberBand_ = QRectF();
            c.notify(DocChange::Selection);
        }
        createdIndex_ = -1;
    }

    bool dragging() const override { return creating_ || banding_ || drag_.mode != ObjectDrag::Mode::None; }

    // An object tool keeps a selection of objects it draws; Move keeps any.
    void activate(CanvasTools& c, Tool tool) override
    {
        Document& e = c.doc;
        if (tool != Tool::Move && !e.selection.empty() &&
            !kindOfToolIs(tool, e.objects[size_t(e.selection[0])].kind))
            e.selection.clear();
        clearImageSelection(e);
        if (tool == Tool::Step) {
            Obj& step = c.toolState.style(Tool::Step);
            // The next number is at least 1: 0 or a negative value becomes 1, while 7 stays 7.
            step.stepNumber = std::max(1, step.stepNumber);
        }
    }

    // Over an object the tool would pick up rather than draw over: the move cursor.
    Qt::CursorShape cursor(const CanvasTools& c, QPointF screen) const override
    {
        const Tool tool = c.tool();
        const int hit = c.hitObject(c.view.toImage(screen));
        if (tool == Tool::Move)
            return hit >= 0 ? Qt::SizeAllCursor : Qt::ArrowCursor;
        // Follows the choice made in press, so the cursor shows whether a press would pick up or
        // draw. Text is left out and keeps its own cursor over objects too.
        if (tool != Tool::Text && hit >= 0 &&
            (c.isSelected(hit) || kindOfToolIs(tool, c.doc.objects[size_t(hit)].kind)))
            return Qt::SizeAllCursor;
        return ToolBehaviour::cursor(c, screen);
    }

    void paintPreview(const CanvasTools& c, QPainter& p, const QRectF& canvas) const override
    {
        (void)canvas;
        // The band is null until the first move gives it some extent, and nothing is painted for
        // it before that.
        if (!banding_ || rubberBand_.isNull())
            return;
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor::fromRgba(kCanvasAccent), 1));
        p.setBrush(QColor::fromRgba(kCanvasRubberBandFill));
        p.drawRect(c.view.toScreen(rubberBand_));
    }

    int objectBeingCreated() const override { return creating_ ? createdIndex_ : -1; }
    // The rubber band is left out because it changes the selection and not the objects.
    bool draggingObjectsOnly() const override { return creating_ || drag_.mode != ObjectDrag::Mode::None; }

private:
    ObjectDrag drag_;
    bool creating_ = false;
    int createdIndex_ = -1;       // the object being created
    bool dirtyAtPress_ = false;   // restored when a new object is abandoned
    bool banding_ = false;
    QRectF rubberBand_;           // image coordinates
};

} // namespace

// Whole objects are copied in selection order, so origins[k] belongs to selection[k]. That pairing
// is what follow relies on, and the selection must keep its order during the drag.
void ObjectDrag::startMove(const Document& doc)
{
    mode = Mode::Move;
    origins.clear();
    for (int32_t i : doc.selection)
        origins.push_back(doc.objects[size_t(i)]);
}

// The selection must not be empty: its first entry is read without a check.
void ObjectDrag::startHandle(const Document& doc, int h)
{
    mode = Mode::Handle;
    handle = h;
    origins.assign(1, doc.objects[size_t(doc.selection[0])]);
}

void ObjectDrag::follow(CanvasTools& c, const Pointer& p)
{
    Document& e = c.doc;
    if (mode == Mode::Move) {
        // The undo record waits for two screen pixels of movement, so a slightly shaky click
        // leaves none. Once it is pushed the threshold no longer applies, and the objects can be
        // dragged all the way back to where they began.
        if (!undoPushed) {
            if (screenDistance(c, p) < 2)
                return;
            pushUndo(e);
            undoPushed = true;
        }
        // The whole offset since the press, applied to the saved origins and not to the current
        // positions. Rounding to float therefore does not build up from move to move.
        QPointF d = p.image - c.st.dragStart;
        if (p.shift()) {
            // Shift keeps the larger component: (12, -5) becomes (12, 0). A tie moves
            // horizontally.
            if (std::abs(d.x()) >= std::abs(d.y()))
                d.setY(0);
            else
                d.setX(0);
        }
        for (size_t k = 0; k < e.selection.size() && k < origins.size(); ++k) {
            Obj& o = e.objects[size_t(e.selection[k])];
            // The saved origin carries the blurCache of the press. The current one is put aside
            // and restored, so overwriting the object does not bring the older one back.
            auto cache = o.blurCache;
            o = origins[k];
            ::move(o, float(d.x()), float(d.y()));
            o.blurCache = std::move(cache);
        }
        c.notify(DocChange::Objects);
        return;
    }
    if (mode == Mode::Handle && e.selection.size() == 1 && !origins.empty()) {
        // A handle has no threshold: the first move already counts as a change.
        if (!undoPushed) {
            pushUndo(e);
            undoPushed = true;
        }
        Obj& o = e.objects[size_t(e.selection[0])];
        auto cache = o.blurCache;
        // The last argument turns a screen distance into an image distance: if dpi(6) is 6, a zoom
        // of 2 gives 3 image pixels.
        o = resizedByHandle(origins[0], handle, p.image, p.shift(), c.view.dpi(6) / double(c.view.zoom));
        o.blurCache = std::move(cache);
        c.notify(DocChange::Objects);
    }
}

// The state is reset before the notification, so code reacting to it finds no drag under way.
void ObjectDrag::finish(CanvasTools& c)
{
    *this = ObjectDrag{};
    for (int32_t i : c.doc.selection)
        if (i >= 0 && size_t(i) < c.doc.objects.size())
            normalise(c.doc.objects[size_t(i)]);
    c.notify(DocChange::Objects);
}

// Keeps the distance from the anchor and rounds only the direction. From (0, 0), the point (10, 6)
// lies at about 31 degrees with length 11.66, so it becomes roughly (8.25, 8.25).
QPointF constrain45(QPointF anchor, QPointF q)
{
    const QPointF d = q - anchor;
    const double len = std::hypot(d.x(), d.y());
    if (len == 0)
        return q;
    const double step = M_PI / 4;
    const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
    return anchor + QPointF(len * std::cos(angle), len * std::sin(angle));
}

// Handles run clockwise from the top left corner: even numbers are corners, odd ones edges. An
// edge dragged past its opposite gives a negative width or height, which is not corrected here.
// `square` has no effect on the edge handles.
QRectF resizedBox(const QRectF& b, int handle, QPointF q, bool square)
{
    double l = b.left(), t = b.top(), r = b.right(), bt = b.bottom();
    switch (handle) {
    case 0: l = q.x(); t = q.y(); break;
    case 1: t = q.y(); break;
    case 2: r = q.x(); t = q.y(); break;
    case 3: r = q.x(); break;
    case 4: r = q.x(); bt = q.y(); break;
    case 5: bt = q.y(); break;
    case 6: l = q.x(); bt = q.y(); break;
    case 7: l = q.x(); break;
    default: break;
    }
    if (square && handle % 2 == 0 && handle >= 0 && handle < 8) {
        // The corner opposite the handle stays; the moved corner takes the larger extent.
        const QPointF fixed(handle == 0 || handle == 6 ? b.right() : b.left(),
                            handle == 0 || handle == 2 ? b.bottom() : b.top());
        const QPointF corner = squareCorner(fixed, q);
        return QRectF(fixed, corner);
    }
    return QRectF(QPointF(l, t), QPointF(r, bt));
}

Obj resizedByHandle(const Obj& origin, int h, QPointF q, bool shift, double straightenDistance)
{
    Obj o = origin;
    const QPointF p1(o.x1, o.y1), p2(o.x2, o.y2);
    if (o.kind == Kind::Arrow || o.kind == Kind::Line) {
        if (h == 0) {
            const QPointF n = shift ? constrain45(p2, q) : q;
            o.x1 = float(n.x());
            o.y1 = float(n.y());
        } else if (h == 1) {
            const QPointF n = shift ? constrain45(p1, q) : q;
            o.x2 = float(n.x());
            o.y2 = float(n.y());
        } else if (h == 2) {
            const QPointF mid = (p1 + p2) / 2;
            // The handle sits on the curve, not on the control point. A quadratic curve passes
            // halfway between `mid` and its control point, hence the doubling: ends (0, 0) and
            // (10, 0) with the handle at (5, 4) give the control point (5, 8).
            const QPointF m = 2 * q - mid;
            o.cx = float(m.x());
            o.cy = float(m.y());
            // Dragging the handle back close to the middle of the line makes it straight again.
            o.hasControl = QLineF(q, mid).length() > straightenDistance;
        }
        return o;
    }
    if (o.kind == Kind::Callout && h == 8) {
        o.cx = float(q.x());
        o.cy = float(q.y());
        o.hasControl = true;
        return o;
    }
    if (h < 0 || h > 7)
        return o;
    const bool square = o.kind == Kind::Step || o.kind == Kind::Stamp || shift;
    const QRectF b = bounds(origin);
    const QRectF n = resizedBox(b, h, q, square);
    // Every point of the object is mapped from the old bounds to the new box, per axis; an axis
    // narrower than half a pixel keeps its scale.
    const double sx = b.width() >= 0.5 ? n.width() / b.width() : 1.0;
    const double sy = b.height() >= 0.5 ? n.height() / b.height() : 1.0;
    // If the box grows from 20 to 30 wide, sx is 1.5 and a point 5 from the old left edge lands
    // 7.5 from the new one.
    const auto map = [&](QPointF pt) {
        return QPointF(n.left() + (pt.x() - b.left()) * sx, n.top() + (pt.y() - b.top()) * sy);
    };
    if (o.kind == Kind::Pen) {
        for (ObjPoint& pt : o.points) {
            const QPointF m = map(QPointF(pt.x, pt.y));
            pt = {float(m.x()), float(m.y())};
        }
        // The stored corners go through the same mapping as the points, so the two stay in step.
        const QPointF a = map(p1), z = map(p2);
        o.x1 = float(a.x()); o.y1 = float(a.y()); o.x2 = float(z.x()); o.y2 = float(z.y());
        return o;
    }
    if (o.kind == Kind::Callout && o.hasControl) {
        // The bounds include the tail: box and tail scale together.
        const QPointF a = map(p1), z = map(p2), tail = map(QPointF(o.cx, o.cy));
        o.x1 = float(a.x()); o.y1 = float(a.y()); o.x2 = float(z.x()); o.y2 = float(z.y());
        o.cx = float(tail.x()); o.cy = float(tail.y());
    } else {
        setBox(o, n);
    }
    // A handle dragged across the opposite side leaves the corners swapped; this puts them in
    // order.
    normalise(o);
    return o;
}

std::unique_ptr<ToolBehaviour> makeObjectTool() { return std::make_unique<ObjectTool>(); }
