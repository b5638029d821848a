#pragma once
// OVCanvas: the editor's drawing surface. It paints the document (through the redraw cache, so a
// drag re-renders only what changed), forwards the mouse, wheel and keys to the tools
// (editor/canvas/tools) and shows the selection handles, the image selection, the current tool's
// preview (which the tool paints itself: rubber band, crop, strip, lasso, eraser ring) and the
// in-place text edit control. It never edits the
// document itself.
//
// Coordinates handed to the tools are device pixels of the canvas, so zoom 100 % shows one image
// pixel per device pixel on a scaled monitor.
#include "editor/canvas/tools/CanvasTools.h"
#include "editor/canvas/view/View.h"
#include "editor/render/RedrawCache.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>
#include <array>


class QScrollBar;

class OVCanvas : public QWidget {
    Q_OBJECT
public:
    // `doc` and the window's `toolState` (the current tool and the tool styles) must outlive the
    // canvas.
    OVCanvas(Document& doc, ToolState& toolState, QWidget* parent = nullptr);
    ~OVCanvas() override;

    Document& document() { return doc_; }
    View& view() { return view_; }
    CanvasTools& tools() { return tools_; }
    RedrawCache& redrawCache() { return cache_; }
    // The text edit control while a text is edited in place, else null.
    QTextEdit* textEdit() const { return edit_; }

    // Runs a command the canvas owns (ids of Commands.h); false for the window's own commands.
    bool runCommand(Cmd id);
    void setTool(Tool tool) { tools_.setTool(tool); }
    void fitToWindow() { tools_.fitToWindow(); }
    void setBackground(QColor colour);
    std::array<QString, 3> statusParts() const { return tools_.statusParts(); }
    // A halved copy of the document's image (ReducedCopy.h) for the image version `version`: the
    // image is scaled from it, not from the full picture, at zooms it still covers.
    void setReducedCopy(QImage reduced, int32_t version);
    // While the window waits for its picture the canvas shows only its background and takes no
    // input; the document's image is a stand-in until then.
    void setWaiting(bool waiting);
    bool waiting() const { return waiting_; }

    // The editor window's keyboard filter: key presses and releases of this canvas's top-level
    // window that no edit control has the focus for. True when handled.
    bool onKey(QEvent* event);

signals:
    // Status parts 0–2 changed (size, zoom, position).
    void statusChanged();
    // The status bar's message part.
    void message(const QString& text);
    void toolChanged(Tool tool);
    // A command that belongs to the editor window (save, open, crop to selection, ...).
    void commandRequested(Cmd id);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPointF devicePoint(QPointF logical) const { return logical * devicePixelRatioF(); }
    void paintBuffer(const QRect& deviceArea);
    void paintOverlays(QPainter& p);
    void updateCursor(QPointF device);
    void showContextMenu(QPoint globalPos);
    void openTextEdit(const TextEditRequest& request);
    QString closeTextEdit();
    void afterEvent();
    // The screen area the selected objects, their outlines and handles cover (device pixels);
    // the whole canvas when a selected object reaches beyond its box (a spotlight).
    QRectF selectionArea() const;
    void updateDevice(const QRectF& device);
    // The Pen or Highlight stroke being drawn, or -1. It is painted from a layer that grows by one
    // segment per move, instead of re-rendering the whole stroke on every move.
    int liveStroke() const;
    void growStrokeLayer(const Obj& stroke);
    void fillImageSelection();
    // Scroll bars over the right and bottom edges, shown while the image does not fit.
    void syncScrollBars();
    void scrollBarMoved();

    Document& doc_;
    View view_;
    CanvasTools tools_;
    RedrawCache cache_;
    QImage buffer_;              // device pixels, the size of the canvas
    QImage scaled_;              // the image scaled to the zoom (below 100 %), reused while it holds
    int32_t scaledVersion_ = -1;
    float scaledZoom_ = 0;
    QImage reduced_;             // see setReducedCopy
    int32_t reducedVersion_ = -1;
    bool waiting_ = false;
    QColor background_{0x4A, 0x4A, 0x4E};
    QPointer<QTextEdit> edit_;
    QScrollBar* hbar_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    int listener_ = 0;
    bool fitted_ = false;
    // While an event is handled, document changes are collected here instead of repainting, so
    // the handler can repaint only the area a drag touched.
    struct StrokeLayer {
        QImage layer;            // device pixels, the stroke in its colour at full alpha
        size_t drawn = 0;        // points drawn so far
        QPointF last;            // the last point drawn (image coordinates)
        QTransform view;         // the view it was drawn for
    } stroke_;
    bool collecting_ = false;
    DocChanges collected_;
};
