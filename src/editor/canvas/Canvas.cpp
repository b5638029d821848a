/*
 * Shows the document's picture and objects in a widget and passes key, mouse and wheel input on to
 * tools_. Event positions go through devicePoint() to the device pixels the view works in.
 * Document changes come back through a listener, which asks for a full repaint or, during a mouse
 * move, collects them so that a smaller area can be redrawn. Painting goes into an opaque buffer
 * that lasts between paints and is then copied to the window. The scroll bars follow
 * statusChanged(), so code here that moves the view has to emit it.
 */
#include "editor/canvas/Canvas.h"

#include "common/Fonts.h"
#include "common/dialogs/ColorPicker.h"
#include "editor/canvas/EditorTheme.h"
#include "editor/canvas/ReducedCopy.h"
#include "editor/canvas/tools/Commands.h"
#include "editor/canvas/tools/ToolBehaviours.h"
#include "editor/model/Geometry.h"
#include "editor/render/Render.h"
#include "editor/render/Selection.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The transparency pattern: 16 × 16 screen pixels, white with two light grey 8 × 8 squares.
const QBrush& checkerBrush()
{
    // Two dark squares on one diagonal are enough, as the brush repeats the tile in both
    // directions.
    static const QBrush brush = [] {
        QImage tile(16, 16, QImage::Format_ARGB32_Premultiplied);
        tile.fill(QColor::fromRgba(kCanvasCheckerLight));
        QPainter p(&tile);
        p.fillRect(0, 0, 8, 8, QColor::fromRgba(kCanvasCheckerDark));
        p.fillRect(8, 8, 8, 8, QColor::fromRgba(kCanvasCheckerDark));
        return QBrush(tile);
    }();
    return brush;
}

QColor argb(uint32_t c) { return QColor::fromRgba(c); }

// Tells onKey() which focused widgets keep their keys. A combo box counts only when editable,
// since otherwise nothing is typed into it.
bool isTextEntry(QWidget* w)
{
    if (!w)
        return false;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w))
        return true;
    auto* combo = qobject_cast<QComboBox*>(w);
    return combo && combo->isEditable();
}

} // namespace

OVCanvas::OVCanvas(Document& doc, ToolState& toolState, QWidget* parent)
    : QWidget(parent), doc_(doc), tools_(doc, view_, toolState)
{
    setObjectName(QStringLiteral("OVCanvas"));
    // Each paint copies opaque pixels over the whole area asked for, so Qt need not clear it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The object drawer is shared, so a further canvas leaves the installed one in place.
    if (!objectDrawer())
        installRenderer();
    view_.setDisplayScale(devicePixelRatioF());

    tools_.host.openTextEdit = [this](const TextEditRequest& r) { openTextEdit(r); };
    tools_.host.closeTextEdit = [this] { return closeTextEdit(); };
    tools_.host.rememberColour = [](uint32_t c) { RememberColor(c); };
    tools_.host.showMessage = [this](const QString& text) { emit message(text); };
    tools_.host.toolChanged = [this] {
        // A tool can change by key, with no mouse event to follow, so the cursor is chosen from
        // where the pointer is now.
        updateCursor(devicePoint(mapFromGlobal(QCursor::pos())));
        emit toolChanged(tools_.tool());
    };
    tools_.host.viewChanged = [this] {
        update();
        emit statusChanged();
    };
    listener_ = addListener(doc_, [this](DocChanges what) {
        // The view must know the new size before the repaint and before statusChanged() brings the
        // scroll bars into line. While collecting_ is set the repaint is left to mouseMoveEvent().
        if ((what & DocChange::Image) && doc_.image)
            view_.setImageSize(QSize(doc_.image->width(), doc_.image->height()));
        if (collecting_)
            collected_ |= what;
        else
            update();
        if (what & DocChange::Image)
            emit statusChanged();
    });
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {hbar_, vbar_}) {
        bar->hide();
        bar->setCursor(Qt::ArrowCursor);
        connect(bar, &QScrollBar::valueChanged, this, [this] { scrollBarMoved(); });
    }
    // This does not run in a circle: syncScrollBars() blocks the bars' signals and emits nothing
    // itself.
    connect(this, &OVCanvas::statusChanged, this, [this] { syncScrollBars(); });
    // Set on the application, so that the tools' keys also work while another widget of this
    // window has the focus.
    qApp->installEventFilter(this);
}

void OVCanvas::syncScrollBars()
{
    const double dpr = devicePixelRatioF();
    const int thickness = hbar_->sizeHint().height();
    const ScrollRange ranges[2] = {view_.horizontalRange(), view_.verticalRange()};
    const float offsets[2] = {view_.offsetX, view_.offsetY};
    QScrollBar* bars[2] = {hbar_, vbar_};
    for (int i = 0; i < 2; ++i) {
        QScrollBar* bar = bars[i];
        const ScrollRange& r = ranges[i];
        // A bar only where the picture itself does not fit: a fitted picture can still move by
        // the few pixels of its margin (wheel, drag), which is not worth a bar over the canvas.
        const bool needed = r.maximum - r.minimum > 2 * view_.dpi(40);
        // Without this, setRange() and setValue() would call scrollBarMoved(), which would write
        // rounded values back into the view.
        QSignalBlocker block(bar);
        // Logical pixels: the view's ranges are device pixels.
        bar->setRange(int(std::floor(r.minimum / dpr)), int(std::ceil(r.maximum / dpr)));
        bar->setPageStep(std::max(1, int(r.page / dpr)));
        bar->setSingleStep(20);
        // Bar and offset run in opposite directions: at a pixel ratio of 1.5 an offset of -300 is
        // bar value 200, and scrollBarMoved() turns 200 back into -300.
        bar->setValue(int(std::lround(-offsets[i] / dpr)));
        bar->setVisible(needed);
    }
    // Placed after the loop, because the length of each bar depends on whether the other one is
    // shown.
    hbar_->setGeometry(0, height() - thickness, width() - (vbar_->isVisible() ? thickness : 0), thickness);
    vbar_->setGeometry(width() - thickness, 0, thickness, height() - (hbar_->isVisible() ? thickness : 0));
}

void OVCanvas::scrollBarMoved()
{
    // A hidden bar has no say: its value is rounded to logical pixels, so taking it over could
    // shift the picture along an axis nobody scrolled.
    const double dpr = devicePixelRatioF();
    if (hbar_->isVisible())
        view_.offsetX = float(-hbar_->value() * dpr);
    if (vbar_->isVisible())
        view_.offsetY = float(-vbar_->value() * dpr);
    view_.clampView();
    update();
    emit statusChanged();
}

OVCanvas::~OVCanvas()
{
    // The application and the document can both outlive the canvas and would go on calling into
    // it.
    qApp->removeEventFilter(this);
    removeListener(doc_, listener_);
}

void OVCanvas::setBackground(QColor colour)
{
    background_ = colour;
    update();
}

bool OVCanvas::runCommand(Cmd id)
{
    // Handled here because it needs the colour dialog. The result is true even when nothing is
    // selected or the dialog is cancelled, so callers do not pass the command on as
    // commandRequested().
    if (id == Cmd::FillSelection) {
        fillImageSelection();
        return true;
    }
    const bool done = tools_.runCommand(id);
    if (done)
        afterEvent();
    return done;
}

void OVCanvas::fillImageSelection()
{
    tools_.commitTextEdit();
    if (!doc_.hasImageSelection)
        return;
    uint32_t colour = tools_.toolState.style(Tool::Fill).fillColor;
    if (PickColor(this, QCursor::pos(), colour, false))
        tools_.fillImageSelection(colour);
}

void OVCanvas::afterEvent()
{
    update();
    emit statusChanged();
}

// ---- Keys ----

bool OVCanvas::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    if (edit_ && watched == edit_ && type == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // Escape commits the text just as Ctrl+Enter does; it does not discard it. Enter alone
        // stays with the edit control, where it starts a new line.
        if (k->key() == Qt::Key_Escape || (enter && (k->modifiers() & Qt::ControlModifier))) {
            tools_.commitTextEdit();
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    // The filter sees the key events of the whole application, so those for other windows and for
    // objects that are not widgets are let through.
    if (!w || w->window() != window() || !isVisible())
        return false;
    return onKey(event);
}

bool OVCanvas::onKey(QEvent* event)
{
    // No shortcut runs while waiting; keys that then reach the canvas itself are swallowed in
    // event().
    if (waiting_)
        return false;
    auto* k = static_cast<QKeyEvent*>(event);
    // Keys typed into an edit control (the in-place text, a search box, a number field) are its own.
    if (isTextEntry(QApplication::focusWidget()) || (k->modifiers() & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const QPointF pointer = devicePoint(mapFromGlobal(QCursor::pos()));
    if (event->type() == QEvent::KeyRelease) {
        // A held key can send repeated releases, of which keyUp() may see only the real one. Those
        // of the space bar are still swallowed, so that they do not press a focused button.
        if (k->isAutoRepeat())
            return k->key() == Qt::Key_Space;
        const bool handled = tools_.keyUp(k->key(), k->modifiers());
        if (handled)
            updateCursor(pointer);
        return handled;
    }
    // With Ctrl held, a key is either a command or left to others; it does not go on to keyDown().
    if (k->modifiers() & Qt::ControlModifier) {
        const Cmd command = tools_.host.commandForKey ? tools_.host.commandForKey(k->key(), k->modifiers())
                                                      : Cmd::None;
        if (command == Cmd::None)
            return false;
        // A command the tools do not carry out is offered to the rest of the program. The key
        // counts as used either way.
        if (!runCommand(command))
            emit commandRequested(command);
        return true;
    }
    const bool handled = tools_.keyDown(k->key(), k->modifiers());
    if (handled) {
        updateCursor(pointer);
        afterEvent();
    }
    return handled;
}

// ---- Mouse ----

bool OVCanvas::event(QEvent* e)
{
    // Returning true swallows input while waiting; painting, resizing and other events still go
    // through.
    if (waiting_) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu:
            return true;
        default: break;
        }
    }
    // Another window took the mouse mid-drag: the drag ends as a release, its undo record kept.
    if ((e->type() == QEvent::UngrabMouse || e->type() == QEvent::WindowDeactivate) && tools_.dragging()) {
        tools_.grabLost();
        afterEvent();
    }
    return QWidget::event(e);
}

void OVCanvas::focusOutEvent(QFocusEvent* e)
{
    // Losing the focus to another window or a popup ends the drag; a change of focus within the
    // window leaves it running.
    if (tools_.dragging() && (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)) {
        tools_.grabLost();
        afterEvent();
    }
    QWidget::focusOutEvent(e);
}

void OVCanvas::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF p = devicePoint(e->position());
    if (e->button() == Qt::LeftButton)
        tools_.press(p, e->modifiers(), false);
    else if (e->button() == Qt::MiddleButton)
        tools_.middlePress(p);
    updateCursor(p);
    afterEvent();
}

void OVCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends a double click in place of the second press, so for other buttons it has to count
    // as a press, or a quick second drag with the middle button would not start.
    if (e->button() != Qt::LeftButton) {
        mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    tools_.press(devicePoint(e->position()), e->modifiers(), true);
    afterEvent();
}

void OVCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF p = devicePoint(e->position());
    // A release that never arrived (the grab went elsewhere) ends the drag where it was.
    if (tools_.dragging() && !(e->buttons() & (Qt::LeftButton | Qt::MiddleButton)))
        tools_.grabLost();
    const bool objectDrag = tools_.current().draggingObjectsOnly();
    // Taken before move(), because afterwards the place where the objects stood can no longer be
    // worked out.
    const QRectF before = objectDrag ? selectionArea() : QRectF();
    // The listener only records during move(); a full update() from it would make the partial
    // repaints below pointless.
    collecting_ = true;
    collected_ = {};
    tools_.move(p, e->modifiers());
    collecting_ = false;
    updateCursor(p);
    const DocChanges objectsOnly = DocChange::Objects | DocChange::Selection | DocChange::History;
    const int live = liveStroke();
    // Any change beyond objects, selection and history, such as a new image, falls through to the
    // full repaint.
    if (live >= 0 && !(collected_ & ~objectsOnly)) {
        // A stroke being drawn: only its newest segment is new.
        const auto& pts = doc_.objects[size_t(live)].points;
        const size_t n = pts.size();
        // drawn is the number of points already on the stroke layer. One more point means that the
        // last segment is all that is missing; with 5 drawn and 7 present, one segment would not
        // cover the gap and everything is repainted.
        if (collected_ && n >= 2 && n == stroke_.drawn + 1) {
            // Half the pen width in device pixels, with a little to spare for the smoothed edge.
            const double r = doc_.objects[size_t(live)].width * view_.zoom / 2 + 3;
            const QRectF seg = QRectF(view_.toScreen(QPointF(pts[n - 2].x, pts[n - 2].y)),
                                      view_.toScreen(QPointF(pts[n - 1].x, pts[n - 1].y))).normalized();
            updateDevice(seg.adjusted(-r, -r, r, r));
        } else if (collected_) {
            update();
        }
    } else if (objectDrag && tools_.current().draggingObjectsOnly() && !(collected_ & ~objectsOnly)) {
        // Only the dragged objects changed: repaint where they were and where they are.
        if (collected_)
            updateDevice(before.united(selectionArea()));
    } else if (collected_ || tools_.dragging() || tools_.current().previewFollowsPointer()) {
        // Needed even when the document did not change, as a drag or a preview at the pointer can
        // look different after each move.
        update();
    }
    emit statusChanged();
}

// Gives the index of the pen stroke being drawn, or -1. With fewer than two points there is no
// segment yet, so the stroke is painted among the other objects until the second one arrives.
int OVCanvas::liveStroke() const
{
    const int created = tools_.current().objectBeingCreated();
    if (created < 0 || size_t(created) >= doc_.objects.size())
        return -1;
    const Obj& o = doc_.objects[size_t(created)];
    // A shadow is drawn from the whole stroke; such strokes take the ordinary way.
    return o.kind == Kind::Pen && !castsShadow(o) && o.points.size() >= 2 ? created : -1;
}

// Keeps the part of the stroke already drawn in an image of its own, so that a new point costs one
// segment instead of the whole stroke. The layer starts over when the buffer size or the view
// changes, when paintBuffer() has set drawn to 0, or when the points no longer continue what was
// drawn.
void OVCanvas::growStrokeLayer(const Obj& o)
{
    const QTransform t(view_.zoom, 0, 0, view_.zoom, view_.offsetX, view_.offsetY);
    const auto& pts = o.points;
    // The order of these tests matters: drawn must be above 0 and within the list before pts[drawn
    // - 1] is read.
    const bool fresh = stroke_.layer.size() != buffer_.size() || stroke_.view != t || stroke_.drawn == 0 ||
                       pts.size() < stroke_.drawn ||
                       QPointF(pts[stroke_.drawn - 1].x, pts[stroke_.drawn - 1].y) != stroke_.last;
    if (fresh) {
        if (stroke_.layer.size() != buffer_.size())
            stroke_.layer = QImage(buffer_.size(), QImage::Format_ARGB32_Premultiplied);
        stroke_.layer.fill(Qt::transparent);
        // The path below starts at point drawn - 1, so 1 makes a fresh layer begin at the first
        // point and take in all segments at once.
        stroke_.drawn = 1;
        stroke_.view = t;
    }
    if (pts.size() <= stroke_.drawn)
        return;
    QPainter lp(&stroke_.layer);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.setTransform(t);
    // Drawn with full alpha, because a translucent colour would be laid on twice where the round
    // ends of successive segments overlap. paintBuffer() applies the stroke's own alpha to the
    // layer as a whole.
    lp.setPen(QPen(QColor::fromRgb(o.strokeColor | 0xFF000000u), std::max<double>(o.width, 0.5), Qt::SolidLine,
                   Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path(QPointF(pts[stroke_.drawn - 1].x, pts[stroke_.drawn - 1].y));
    for (size_t i = stroke_.drawn; i < pts.size(); ++i)
        path.lineTo(pts[i].x, pts[i].y);
    lp.drawPath(path);
    stroke_.drawn = pts.size();
    stroke_.last = QPointF(pts.back().x, pts.back().y);
}

// The device area that the selected objects and their outlines take up. mouseMoveEvent() asks for
// it before and after a move, so it has to cover everything drawn for them, or traces would stay
// behind.
QRectF OVCanvas::selectionArea() const
{
    QRectF area;
    const double margin = view_.dpi(10) + 2;
    for (int32_t i : doc_.selection) {
        if (i < 0 || size_t(i) >= doc_.objects.size())
            continue;
        const Obj& o = doc_.objects[size_t(i)];
        // One selected spotlight is enough to make the area the whole buffer, whatever its own
        // bounds are.
        if (o.kind == Kind::Spotlight)
            return QRectF(buffer_.rect());
        area = area.united(view_.toScreen(drawnBounds(o).united(bounds(o))).adjusted(-margin, -margin, margin, margin));
    }
    return area;
}

void OVCanvas::updateDevice(const QRectF& device)
{
    const double dpr = devicePixelRatioF();
    // Rounded outward and widened by a pixel, as device edges can fall between logical pixels: at
    // a ratio of 1.5, device pixel 100 lies at 66.7.
    update(QRectF(device.topLeft() / dpr, device.size() / dpr).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void OVCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    const QPointF p = devicePoint(e->position());
    if (e->button() == Qt::LeftButton)
        tools_.release(p, e->modifiers());
    else if (e->button() == Qt::MiddleButton)
        tools_.middleRelease();
    else if (e->button() == Qt::RightButton && !tools_.dragging())
        showContextMenu(e->globalPosition().toPoint());
    updateCursor(p);
    afterEvent();
}

void OVCanvas::wheelEvent(QWheelEvent* e)
{
    // pixelDelta() is in logical pixels and has to be scaled; angleDelta() is an angle and is
    // passed as it is.
    tools_.wheel(e->angleDelta(), e->pixelDelta() * devicePixelRatioF(), e->modifiers(), devicePoint(e->position()));
    afterEvent();
    e->accept();
}

void OVCanvas::leaveEvent(QEvent* e)
{
    tools_.leave();
    afterEvent();
    QWidget::leaveEvent(e);
}

void OVCanvas::updateCursor(QPointF device)
{
    setCursor(tools_.cursorFor(device));
}

void OVCanvas::showContextMenu(QPoint globalPos)
{
    // The commit comes before the hit test, so that hit is an index into the objects as they stand
    // after it.
    tools_.commitTextEdit();
    const int hit = tools_.hitObject(view_.toImage(devicePoint(mapFromGlobal(globalPos))));
    // A click on an object already selected keeps the whole selection, so a command can act on
    // several. A click beside all objects leaves the selection alone.
    if (hit >= 0 && !tools_.isSelected(hit)) {
        doc_.selection.assign(1, hit);
        notifyChanged(doc_, DocChange::Selection);
    }
    QMenu menu(this);
    for (const MenuItem& item : tools_.contextMenu()) {
        if (item.id == Cmd::None)
            menu.addSeparator();
        else
            menu.addAction(item.text)->setData(commandNumber(item.id));
    }
    QAction* chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    // From here a menu command takes the same way as a key: what runCommand() does not carry out
    // goes out as a signal.
    const Cmd id = Cmd(chosen->data().toInt());
    if (!runCommand(id))
        emit commandRequested(id);
}

// ---- In-place text ----

void OVCanvas::openTextEdit(const TextEditRequest& r)
{
    // One edit control is open at a time. The text of an earlier one is not used here, so it has
    // to be committed before this call if it is to be kept.
    closeTextEdit();
    const double dpr = devicePixelRatioF();
    auto* edit = new QTextEdit(this);
    edit->setFrameStyle(QFrame::NoFrame);
    edit->setAcceptRichText(false);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QTextEdit::WidgetWidth);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, argb(kCanvasTextEditBackground));
    pal.setColor(QPalette::Text, argb(kCanvasTextEditText));
    edit->setPalette(pal);
    QFont font = r.font;
    // The request is in device pixels and the widget works in logical ones, so a size of 30
    // becomes 20 at a ratio of 1.5. Qt does not accept a pixel size below 1.
    font.setPixelSize(std::max(1, int(std::lround(r.font.pixelSize() / dpr))));
    edit->setFont(font);
    edit->document()->setDocumentMargin(0);
    if (r.centred)
        edit->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    edit->setPlainText(r.text);
    // Typing or pasting that the document could not take is taken back at once, with the reason:
    // the text stays what it was before that change.
    auto accepted = std::make_shared<QString>(r.text);
    // Connected after the first setPlainText(), so the starting text is not tested. Text that did
    // not grow is accepted unasked, which lets the user shorten it even when the document is at
    // its limit.
    connect(edit, &QTextEdit::textChanged, this, [this, edit, accepted] {
        const QString text = edit->toPlainText();
        const QString why = text.size() > accepted->size() ? tools_.refusalForEditedText(text) : QString();
        if (why.isEmpty()) {
            *accepted = text;
            return;
        }
        // Steps back over what is taken out: three characters pasted at position 4 of a text of 10
        // leave the cursor at 7 and the length at 13, so it returns to 4. The clamp covers changes
        // that also replaced a selection.
        const int cursor = std::clamp(edit->textCursor().position() - int(text.size() - accepted->size()), 0,
                                      int(accepted->size()));
        {
            // setPlainText() emits textChanged, which would enter this function again. It also
            // resets the cursor, hence the position set below.
            const QSignalBlocker quiet(edit);
            edit->setPlainText(*accepted);
            QTextCursor c = edit->textCursor();
            c.setPosition(cursor);
            edit->setTextCursor(c);
        }
        tools_.showMessage(QStringLiteral("That text can't be added: the document would then hold %1.").arg(why));
    });
    edit->setGeometry(QRectF(r.screenRect.topLeft() / dpr, r.screenRect.size() / dpr).toAlignedRect());
    edit->selectAll();
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    edit_ = edit;
}

QString OVCanvas::closeTextEdit()
{
    if (!edit_)
        return {};
    const QString text = edit_->toPlainText();
    QTextEdit* edit = edit_;
    // Cleared before hide(), which can move the focus and run other handlers; a nested call then
    // finds no edit control and returns.
    edit_ = nullptr;
    edit->hide();
    // Not deleted at once, as this can run while the control's own key event is still being
    // handled, for instance on Escape.
    edit->deleteLater();
    if (!hasFocus() && isVisible())
        setFocus(Qt::OtherFocusReason);
    return text;
}

// ---- Painting ----

void OVCanvas::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    view_.setDisplayScale(devicePixelRatioF());
    view_.setClientSize((QSizeF(size()) * devicePixelRatioF()).toSize());
    // Each resize tries to fit the picture until that succeeds once. After that the zoom is left
    // alone and the view is only kept within its limits.
    if (!fitted_ && view_.fitToWindow())
        fitted_ = true;
    else
        view_.clampView();
    emit statusChanged();
}

// The version ties the copy to one state of the image: paintBuffer() ignores it once
// doc_.imageVersion differs, so a copy that arrives late is not shown for a newer picture.
// Resetting scaledVersion_ makes the next paint below 100 % scale again from the new source.
void OVCanvas::setReducedCopy(QImage reduced, int32_t version)
{
    reduced_ = std::move(reduced);
    reducedVersion_ = reduced_.isNull() ? -1 : version;
    scaledVersion_ = -1;
    update();
}

void OVCanvas::setWaiting(bool waiting)
{
    if (waiting_ == waiting)
        return;
    waiting_ = waiting;
    // event() swallows the button release while waiting, so a drag has to end now.
    if (waiting_ && tools_.dragging())
        tools_.grabLost();
    update();
}

void OVCanvas::paintEvent(QPaintEvent* e)
{
    const double dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    if (buffer_.size() != device) {
        // Opaque, like the window it is copied to, so that copy is a plain one.
        buffer_ = QImage(device, QImage::Format_RGB32);
        buffer_.fill(background_);
    }
    // Rounded outward to whole device pixels, so no partly covered pixel is missed. The rest of
    // the buffer keeps what earlier paints left there.
    const QRect area = QRectF(QPointF(e->rect().topLeft()) * dpr, QSizeF(e->rect().size()) * dpr)
                           .toAlignedRect()
                           .intersected(buffer_.rect());
    paintBuffer(area);
    QPainter window(this);
    window.drawImage(QRectF(QPointF(area.topLeft()) / dpr, QSizeF(area.size()) / dpr), buffer_, QRectF(area));
}

void OVCanvas::paintBuffer(const QRect& area)
{
    QPainter p(&buffer_);
    p.setClipRect(area);
    p.fillRect(area, background_);
    if (!doc_.image || waiting_)
        return;
    const float z = view_.zoom;
    const QPointF offset(view_.offsetX, view_.offsetY);
    const QRectF imageScreen = view_.toScreen(QRectF(0, 0, doc_.image->width(), doc_.image->height()));
    // Ties the checkerboard to the corner of the image, so it moves with the picture and areas
    // painted at different times fit together.
    p.setBrushOrigin(offset);

    const bool grown = !doc_.objects.empty() && isGrown(doc_);
    const QRectF backdrop = grown ? view_.toScreen(QRectF(grownBounds(doc_))) : imageScreen;
    p.fillRect(backdrop.translated(3, 4), argb(grown ? kCanvasGrownShadow : kCanvasImageShadow));
    // The image through its cached bitmap: nearest neighbour from 100 % up, smoothed below (the
    // smoothed copy is kept while the zoom and the image stay the same), from the reduced copy
    // while that still covers the zoom. The checkerboard is only drawn where something could
    // show through.
    const QSize imageSize(doc_.image->width(), doc_.image->height());
    const QSize s = scaledSize(imageSize, z);
    // The copy must belong to this image version and be at least as large as the size shown, since
    // enlarging it would lose detail the image has. At 25 % an image 4000 pixels wide needs a copy
    // of about 1000.
    const bool fromReduced = z < 1.0f && reducedVersion_ == doc_.imageVersion && reduced_.width() >= s.width() &&
                             reduced_.height() >= s.height();
    // A reduced copy exists only for an opaque image, whose bitmap the paint then never needs.
    const QImage& bitmap = fromReduced ? reduced_ : ensureImageBitmap(doc_);
    // fromReduced is tested first because ensureImageBitmap() did not run in that case, so the
    // bitmap's opaque flag may not describe this image.
    if (grown || !(fromReduced || doc_.imageBitmap.opaque))
        p.fillRect(backdrop, checkerBrush());
    if (z < 1.0f) {
        if (scaledVersion_ != doc_.imageVersion || scaledZoom_ != z || scaled_.size() != s) {
            // A source that already has the right size is shared, not scaled again.
            scaled_ = bitmap.size() == s ? bitmap : bitmap.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaledVersion_ = doc_.imageVersion;
            scaledZoom_ = z;
        }
        // A whole-pixel position lets the scaled picture be copied one to one; a fraction would
        // blur it.
        const QPoint at = imageScreen.topLeft().toPoint();
        const QRect source = QRect(area.topLeft() - at, area.size()).intersected(scaled_.rect());
        if (!source.isEmpty())
            p.drawImage(at + source.topLeft(), scaled_, source);
    } else {
        const QRectF visible = view_.toImage(QRectF(area)).intersected(QRectF(bitmap.rect()));
        // Widened to whole image pixels, so that enlarged pixels keep their place in partial
        // repaints: a visible part from 10.3 to 12.6 draws pixels 10 up to 13, and the clip cuts
        // off the surplus.
        const QRectF source = visible.toAlignedRect().intersected(bitmap.rect());
        if (!source.isEmpty())
            p.drawImage(view_.toScreen(source), bitmap, source);
    }
    if (grown) {
        QPen pen(argb(kCanvasImageEdge), 1.5);
        // Qt counts dashes in pen widths, so the division gives 5 pixels of line and 4 of gap.
        pen.setDashPattern({5.0 / 1.5, 4.0 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(imageScreen);
    }

    // The objects; the one edited in place without its text, which the edit control shows.
    {
        p.save();
        // From here on the painter works in image coordinates, until the restore() before
        // paintOverlays().
        p.setTransform(QTransform(z, 0, 0, z, offset.x(), offset.y()));
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // Without objects nothing reads the source: the first paint of an opened picture does not
        // build the full-size bitmap its reduced copy stands in for.
        const DrawSource source = doc_.objects.empty() ? DrawSource{} : drawSourceOf(doc_);
        const int editing = tools_.st.editingIndex;
        const int live = liveStroke();
        if (editing >= 0 && size_t(editing) < doc_.objects.size()) {
            // The text is cleared in a copy: the document keeps it, and the indexes stay the same.
            std::vector<Obj> shown = doc_.objects;
            shown[size_t(editing)].text.clear();
            cache_.draw(p, shown, source, area);
        } else if (live >= 0) {
            std::vector<Obj> others = doc_.objects;
            // Without the live stroke this list stays the same from point to point. The stroke is
            // painted over the others from its own layer.
            others.erase(others.begin() + live);
            cache_.draw(p, others, source, area);
            const Obj& o = doc_.objects[size_t(live)];
            growStrokeLayer(o);
            p.save();
            // The layer already holds device pixels, at the same size as the buffer.
            p.resetTransform();
            // The layer was drawn with full alpha, so the object's opacity and the alpha of its
            // colour both come in here: 0.5 and 0x80 give 0.5 × 128 / 255, about 0.25.
            p.setOpacity(std::clamp(o.opacity, 0.0f, 1.0f) * (o.strokeColor >> 24) / 255.0);
            p.drawImage(area.topLeft(), stroke_.layer, area);
            p.restore();
        } else {
            // Makes the next stroke start with an empty layer.
            stroke_.drawn = 0;
            cache_.draw(p, doc_.objects, source, area);
        }
        if (doc_.hasImageSelection && doc_.selectionOverlay) {
            const auto& b = doc_.selectionBounds;
            // Smoothing is off, so the overlay's pixels keep hard edges when enlarged.
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(QRectF(b[0], b[1], b[2] - b[0], b[3] - b[1]), doc_.selectionOverlay->toQImage());
        }
        p.restore();
    }
    paintOverlays(p);
}

void OVCanvas::paintOverlays(QPainter& p)
{
    // A stroke being drawn shows no outline: it would move with every point.
    if (liveStroke() < 0)
        drawSelection(p, doc_.objects, doc_.selection, view_.zoom, QPointF(view_.offsetX, view_.offsetY),
                      view_.displayScale());
    // The preview is given the whole buffer as its area, but the clip set in paintBuffer() still
    // holds, so whatever changes a preview must also request a repaint where it is drawn.
    tools_.paintPreview(p, QRectF(buffer_.rect()));
}
