/*
 * Turns pointer, wheel and key input into tool drags, view changes and document changes. A press
 * starts either a pan, kept in st, or a drag of the current tool's behaviour; move and release
 * then go to whichever runs, and a second press is ignored meanwhile. An in-place text edit spans
 * beginTextEdit and commitTextEdit, which share the index, the undo snapshot and the budget tally;
 * a left press, a scroll, a zoom step and a tool change commit it first. Results are reported
 * through notify and the optional host callbacks.
 */
#include "editor/canvas/tools/CanvasTools.h"

#include "editor/canvas/tools/Commands.h"
#include "editor/canvas/tools/ToolBehaviours.h"
#include "editor/imageops/ImageOps.h"
#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"
#include "editor/render/Render.h"
#include "editor/render/Selection.h"
#include "editor/undo/History.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

namespace {

// Normalized because the second point may lie left of or above the first.
QRectF boxOf(const Obj& o) { return QRectF(QPointF(o.x1, o.y1), QPointF(o.x2, o.y2)).normalized(); }

// Clockwise from the top left corner, so even indices are corners and odd ones edge middles.
// hitCropHandle returns these indices, so the order must stay.
std::vector<QPointF> boxHandles(const QRectF& b)
{
    const double l = b.left(), t = b.top(), r = b.right(), bt = b.bottom();
    const double mx = (l + r) / 2, my = (t + bt) / 2;
    return {{l, t}, {mx, t}, {r, t}, {r, my}, {r, bt}, {mx, bt}, {l, bt}, {l, my}};
}

} // namespace

CanvasTools::CanvasTools(Document& d, View& v, ToolState& t) : doc(d), view(v), toolState(t)
{
    // behaviourOf indexes this vector with the ToolClass value, so the order here must follow that
    // enum. Slot 0 must not be null: it stands in for null slots.
    behaviours_.push_back(makeObjectTool());      // ToolClass::Move
    behaviours_.push_back(nullptr);               // ToolClass::Draw shares the object tool
    behaviours_.push_back(makeFillTool());
    behaviours_.push_back(makeEraseTool());
    behaviours_.push_back(makeSelectTool(false));
    behaviours_.push_back(makeSelectTool(true));
    behaviours_.push_back(makeCropTool());
    behaviours_.push_back(makeCutOutTool());
    behaviours_.push_back(makePickTool());
    if (doc.image)
        view.setImageSize(QSize(doc.image->width(), doc.image->height()));
}

CanvasTools::~CanvasTools() = default;

ToolBehaviour& CanvasTools::behaviourOf(Tool tool) const
{
    size_t index = size_t(toolInfo(tool).toolClass);
    if (!behaviours_[index])
        index = 0;
    return *behaviours_[index];
}

const ToolBehaviour& CanvasTools::current() const { return behaviour(); }

bool CanvasTools::dragging() const { return st.panning || behaviour().dragging(); }

void CanvasTools::paintPreview(QPainter& p, const QRectF& canvas) const
{
    behaviour().paintPreview(*this, p, canvas);
}

// Changes the document without a notify; the caller has to report the change.
void dropSelections(CanvasTools& c, bool keepImageSelection)
{
    c.doc.selection.clear();
    if (!keepImageSelection)
        clearImageSelection(c.doc);
}

Qt::CursorShape ToolBehaviour::cursor(const CanvasTools& c, QPointF screen) const
{
    (void)screen;
    return toolInfo(c.tool()).cursor;
}

bool CanvasTools::isSelected(int index) const
{
    return std::find(doc.selection.begin(), doc.selection.end(), index) != doc.selection.end();
}

bool CanvasTools::insideImage(QPointF p) const
{
    // The right and bottom edges are outside: in an image 100 wide, x = 99.9 is inside and x = 100
    // is not.
    return doc.image && p.x() >= 0 && p.y() >= 0 && p.x() < doc.image->width() && p.y() < doc.image->height();
}

void CanvasTools::showMessage(const QString& text)
{
    message_ = text;
    if (host.showMessage)
        host.showMessage(text);
}

// ---- Pointer ----

void CanvasTools::press(QPointF screen, Qt::KeyboardModifiers mods, bool doubleClick)
{
    st.mouseScreenPos = screen;
    st.mouseImagePos = view.toImage(screen);
    if (dragging())
        return;   // a second button while one drag runs
    // With the Callout or Text tool the click that ends an edit does nothing more, so it does not
    // also start another object. With other tools it goes on as a normal press.
    if (editing()) {
        commitTextEdit();
        if (tool() == Tool::Callout || tool() == Tool::Text)
            return;
    }
    // Set before the behaviour runs and taken back below when its press started no drag, such as a
    // plain click.
    st.button = Qt::LeftButton;
    if (st.spaceDown) {
        st.panning = true;
        st.dragStartScreen = screen;
        st.offsetAtPress = QPointF(view.offsetX, view.offsetY);
        return;
    }
    // Every drag is computed from its press.
    st.dragStart = view.toImage(screen);
    st.dragStartScreen = screen;
    behaviour().press(*this, Pointer{st.dragStart, screen, mods, doubleClick});
    if (!dragging())
        st.button = Qt::NoButton;
}

// Works from the offset at the press and the whole distance since then, not from the last move, so
// clamping at an edge does not build up an error. Offset 40 at the press and a pointer going from
// x = 100 to 130 give 70 before clampView.
void CanvasTools::applyPanMove(QPointF screen)
{
    const QPointF o = st.offsetAtPress + (screen - st.dragStartScreen);
    view.offsetX = float(o.x());
    view.offsetY = float(o.y());
    view.clampView();
    if (host.viewChanged)
        host.viewChanged();
}

void CanvasTools::move(QPointF screen, Qt::KeyboardModifiers mods)
{
    st.hover = true;
    st.mouseScreenPos = screen;
    st.mouseImagePos = view.toImage(screen);
    if (st.panning) {
        applyPanMove(screen);
        return;
    }
    if (!behaviour().dragging())
        return;
    behaviour().move(*this, Pointer{view.toImage(screen), screen, mods, false});
}

// The pointer position is stored even when nothing was being dragged; only the end of a pan or a
// tool drag resets the button.
void CanvasTools::release(QPointF screen, Qt::KeyboardModifiers mods)
{
    st.mouseScreenPos = screen;
    st.mouseImagePos = view.toImage(screen);
    if (st.panning)
        st.panning = false;
    else if (behaviour().dragging())
        behaviour().release(*this, Pointer{view.toImage(screen), screen, mods, false});
    else
        return;
    st.button = Qt::NoButton;
}

// Ends the drag as if the button had been released at the last known position, since no release
// event brings a newer one.
void CanvasTools::grabLost()
{
    if (st.button == Qt::MiddleButton)
        middleRelease();
    else
        release(st.mouseScreenPos, Qt::NoModifier);
}

// Pans with whichever tool is current, without involving its behaviour. st.button tells grabLost
// which kind of release to run.
void CanvasTools::middlePress(QPointF screen)
{
    if (dragging())
        return;
    st.button = Qt::MiddleButton;
    st.panning = true;
    st.dragStartScreen = screen;
    st.offsetAtPress = QPointF(view.offsetX, view.offsetY);
}

void CanvasTools::middleRelease()
{
    if (st.panning) {
        st.panning = false;
        st.button = Qt::NoButton;
    }
}

void CanvasTools::leave() { st.hover = false; }

// ---- Wheel ----

void CanvasTools::wheel(QPoint angleDelta, QPoint pixelDelta, Qt::KeyboardModifiers mods, QPointF screen)
{
    if (mods & Qt::ControlModifier) {
        // One step per notch (120 units), however the device slices it.
        wheelRemainder_ += QPoint(0, angleDelta.y() != 0 ? angleDelta.y() : angleDelta.x());
        const int steps = wheelRemainder_.y() / 120;
        if (steps == 0)
            return;
        // The part of a notch left over waits for the next event, sign included: three events of
        // 50 units add up to 150, which makes one step and keeps 30.
        wheelRemainder_.setY(wheelRemainder_.y() - steps * 120);
        float z = view.zoom;
        for (int i = 0; i < std::abs(steps); ++i)
            z = steps > 0 ? z * kWheelZoomFactor : z / kWheelZoomFactor;
        zoomTo(z, screen);
        return;
    }
    // A plain scroll drops the partial notch, so it cannot add to a later Ctrl+wheel zoom.
    wheelRemainder_ = QPoint();
    commitTextEdit();
    // Pixel deltas are used as they come; otherwise a notch of 120 units scrolls by 60.
    QPointF d = !pixelDelta.isNull() ? QPointF(pixelDelta) : QPointF(angleDelta) / 2.0;
    if ((mods & Qt::ShiftModifier) && d.x() == 0)
        d = QPointF(d.y(), 0);
    view.scrollBy(float(d.x()), float(d.y()));
    if (host.viewChanged)
        host.viewChanged();
}

// ---- View ----

void CanvasTools::zoomTo(float z, QPointF anchor)
{
    // The edit control got its rectangle and font size for the view at its opening, so the edit
    // ends before the zoom changes.
    commitTextEdit();
    view.zoomTo(z, anchor);
    if (host.viewChanged)
        host.viewChanged();
}

void CanvasTools::fitToWindow()
{
    // The image size is handed over again first, because the fit is computed from the size the
    // view holds.
    if (doc.image)
        view.setImageSize(QSize(doc.image->width(), doc.image->height()));
    view.fitToWindow();
    if (host.viewChanged)
        host.viewChanged();
}

// ---- Keys ----

bool CanvasTools::keyDown(int key, Qt::KeyboardModifiers mods)
{
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key == Qt::Key_Space) {
        st.spaceDown = true;
        return true;
    }
    if (mods & Qt::ControlModifier) {
        // Without a host lookup, or for a key with no command, this returns false and the key
        // stays unhandled. Ctrl combinations never get as far as the tool keys below.
        const Cmd command = host.commandForKey ? host.commandForKey(key, mods) : Cmd::None;
        return command != Cmd::None && runCommand(command);
    }
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        deleteSelection();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A pending crop takes Enter before a selected text does. The key counts as handled even
        // when neither applies.
        if (doc.cropPending)
            applyCrop();
        else if (doc.selection.size() == 1) {
            const Kind kind = doc.objects[size_t(doc.selection[0])].kind;
            if (kind == Kind::Callout || kind == Kind::Text)
                beginTextEdit(doc.selection[0]);
        }
        return true;
    case Qt::Key_Escape:
        // Each Escape undoes one layer: the pending crop first, then the image selection, and the
        // object selection only when neither of those exists.
        if (doc.cropPending) {
            doc.cropPending = false;
            doc.cropRect = QRectF();
            notify(DocChange::Crop);
        } else if (!doc.hasImageSelection) {
            doc.selection.clear();
            notify(DocChange::Selection);
        } else {
            clearImageSelection(doc);
            notify(DocChange::ImageSelection);
        }
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const float step = (mods & Qt::ShiftModifier) ? 10.0f : 1.0f;
        nudge(key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0,
              key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0);
        return true;
    }
    default:
        break;
    }
    if (const std::optional<Tool> tool = toolForKey(key)) {
        setTool(*tool);
        return true;
    }
    return false;
}

bool CanvasTools::keyUp(int key, Qt::KeyboardModifiers mods)
{
    (void)mods;
    if (key == Qt::Key_Space) {
        st.spaceDown = false;
        return true;
    }
    return false;
}

// ---- Tools ----

void CanvasTools::setTool(Tool next)
{
    // The order matters: the edit and the drag belong to the old tool and must end while it is
    // still current. The old behaviour is deactivated before toolState.tool changes and the new
    // one activated after it.
    commitTextEdit();
    // A drag of the tool that goes ends where the pointer was, as when the grab is lost.
    if (behaviour().dragging())
        release(st.mouseScreenPos, Qt::NoModifier);
    behaviour().deactivate(*this, next);
    toolState.tool = next;
    behaviour().activate(*this, next);
    notify(DocChange::Selection | DocChange::ImageSelection | DocChange::Crop);
    if (host.toolChanged)
        host.toolChanged();
}

// ---- In-place text ----

bool CanvasTools::beginTextEdit(int index)
{
    // The index is checked after this commit, because committing can erase a blank text object and
    // shorten the list.
    commitTextEdit();
    if (index < 0 || size_t(index) >= doc.objects.size())
        return false;
    const Obj& o = doc.objects[size_t(index)];
    if (o.kind != Kind::Callout && o.kind != Kind::Text)
        return false;
    // Taken before the edit, but pushed to the undo history by commitTextEdit only when the text
    // really changed.
    st.preEditRecord = UndoRecord{doc.image, doc.objects};
    const QRectF b = boxOf(o);
    const double fs = o.fontSize;
    QRectF r;
    if (o.kind == Kind::Callout) {
        // The inset grows with the font and the outline width. Font size 20 and width 2 give c =
        // 9, so a 100 × 50 callout leaves 82 × 39.2 for the text. The lower limits keep a small
        // box editable.
        const double c = std::max(0.35 * fs, 6.0) + o.width;
        r = QRectF(b.left() + c, b.top() + 0.6 * c, std::max(b.width() - 2 * c, 20.0),
                   std::max(b.height() - 1.2 * c, 1.4 * fs));
    } else {
        r = QRectF(b.left() + 2, b.top() + 2, std::max(b.width() - 4, 40.0), std::max(b.height() - 4, 1.4 * fs));
    }
    st.editRect = r;
    st.editingIndex = index;
    editOver_.clear();
    // Tallied once here; commitTextEdit and refusalForEditedText add the edited object to a copy
    // of it instead of counting the document again.
    editBudget_ = budgetOf(doc.objects, doc.image->width(), doc.image->height(), &editOver_, index);
    TextEditRequest req;
    QRectF s = view.toScreen(r);
    s.setWidth(std::max(s.width(), double(view.dpi(60))));
    s.setHeight(std::max(s.height(), double(view.dpi(28))));
    req.screenRect = s;
    req.text = o.text;
    req.font = QFont(o.fontName);
    // At least 8 pixels, so text stays readable when zoomed out: size 20 at 25 % would be 5. Only
    // the control is affected, not the object's font size.
    req.font.setPixelSize(std::max(8, int(std::lround(fs * view.zoom))));
    req.font.setBold(o.bold);
    req.font.setItalic(o.italic);
    req.centred = o.kind == Kind::Callout;
    if (host.openTextEdit)
        host.openTextEdit(req);
    notify(DocChange::Objects);
    return true;
}

void CanvasTools::commitTextEdit()
{
    if (!editing())
        return;
    const int index = st.editingIndex;
    // Cleared before the host closes its control, so a commit triggered from inside that call
    // returns at once instead of running twice.
    st.editingIndex = -1;
    QString text = host.closeTextEdit ? host.closeTextEdit() : doc.objects[size_t(index)].text;
    text.remove(QLatin1Char('\r'));
    UndoRecord before = std::move(st.preEditRecord);
    st.preEditRecord = {};
    if (index < 0 || size_t(index) >= doc.objects.size())
        return;
    Obj& o = doc.objects[size_t(index)];
    if (text != o.text) {
        // The change is tried on a copy, so a refused text leaves the object and the undo history
        // as they were.
        Obj edited = o;
        edited.text = text;
        fitTextBox(edited);
        // Counted with the box fitted to the text, as it would be saved. In a document already
        // past a budget (made before the budgets were checked) a text may still get shorter.
        DocumentBudget budget = editBudget_;
        const QString why = editOver_.isEmpty() ? budget.add(edited, doc.image->width(), doc.image->height())
                            : text.size() > o.text.size() ? editOver_
                                                          : QString();
        if (!why.isEmpty()) {
            showMessage(QStringLiteral("The text was not changed: the document would then hold %1.").arg(why));
        } else {
            // The snapshot from the opening of the edit goes to the history before the object is
            // replaced, which makes the whole edit one undo step.
            pushUndoRecord(doc, std::move(before));
            o = std::move(edited);
        }
    }
    const bool blank = std::all_of(o.text.begin(), o.text.end(), [](QChar ch) {
        return ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\n');
    });
    // A Text object with nothing visible in it is removed, while an empty callout stays. Erasing
    // shifts the indices after it, so the selection, which holds indices, is cleared.
    if (o.kind == Kind::Text && blank) {
        doc.objects.erase(doc.objects.begin() + index);
        doc.selection.clear();
    }
    notify(DocChange::Objects | DocChange::Selection);
}

// Tries the text on copies of the object and the tally, so the document is not touched. An empty
// result means no objection, or that no edit is open.
QString CanvasTools::refusalForEditedText(const QString& text) const
{
    if (!editing() || size_t(st.editingIndex) >= doc.objects.size())
        return {};
    if (!editOver_.isEmpty())
        return editOver_;
    Obj o = doc.objects[size_t(st.editingIndex)];
    o.text = text;
    o.text.remove(QLatin1Char('\r'));
    DocumentBudget budget = editBudget_;
    return budget.add(o, doc.image->width(), doc.image->height());
}

// ---- Queries ----

int CanvasTools::hitObject(QPointF image) const
{
    // Divided by the zoom because hitTest works in image coordinates: the reach on screen stays
    // the same, and at 200 % it is half as many image pixels.
    const double tolerance = view.dpi(5) / double(view.zoom);
    // Runs from the end of the list, so where objects overlap the later one is hit.
    for (int i = int(doc.objects.size()) - 1; i >= 0; --i)
        if (hitTest(doc.objects[size_t(i)], image, tolerance))
            return i;
    return -1;
}

// Compares in screen coordinates, so the target is a square of constant size at any zoom. Only a
// single selected object offers handles; hidden ones are skipped, and the last index wins where
// handles overlap.
int CanvasTools::hitHandle(QPointF screen) const
{
    if (doc.selection.size() != 1)
        return -1;
    const Obj& o = doc.objects[size_t(doc.selection[0])];
    const std::vector<QPointF> handles = handlesOf(o);
    const double r = view.dpi(7);
    for (int i = int(handles.size()) - 1; i >= 0; --i) {
        if (!isHandleShown(o, i))
            continue;
        const QPointF d = view.toScreen(handles[size_t(i)]) - screen;
        if (std::abs(d.x()) <= r && std::abs(d.y()) <= r)
            return i;
    }
    return -1;
}

int CanvasTools::hitCropHandle(QPointF screen) const
{
    if (!doc.cropPending)
        return -1;
    // Normalized so that index 0 is the top left corner even for a rectangle whose width or height
    // is negative.
    const std::vector<QPointF> handles = boxHandles(doc.cropRect.normalized());
    const double r = view.dpi(8);
    for (int i = 0; i < int(handles.size()); ++i) {
        const QPointF d = view.toScreen(handles[size_t(i)]) - screen;
        if (std::abs(d.x()) <= r && std::abs(d.y()) <= r)
            return i;
    }
    return -1;
}

Qt::CursorShape CanvasTools::cursorFor(QPointF screen) const
{
    // Panning and object handles come before the tool's own cursor.
    if (st.spaceDown || st.panning || hitHandle(screen) >= 0)
        return Qt::SizeAllCursor;
    return behaviour().cursor(*this, screen);
}

std::array<QString, 3> CanvasTools::statusParts() const
{
    std::array<QString, 3> parts;
    if (doc.image)
        parts[0] = QStringLiteral("  %1 × %2 px").arg(doc.image->width()).arg(doc.image->height());
    parts[1] = QStringLiteral("  %1%").arg(std::lround(view.zoom * 100.0));
    // The position appears only while the pointer is over the canvas. Rounding down names the
    // pixel under it, and just left of the image, -0.5 shows as -1 rather than 0.
    if (st.hover)
        parts[2] = QStringLiteral("  %1, %2")
                       .arg(int(std::floor(st.mouseImagePos.x())))
                       .arg(int(std::floor(st.mouseImagePos.y())));
    return parts;
}
