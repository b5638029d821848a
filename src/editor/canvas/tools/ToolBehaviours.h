#pragma once
// The tool interface. Each behaviour (drawing and moving objects, fill, erase, the image
// selection and the wand, crop, cut out, the eyedropper) is one class that keeps the state of its
// own drag, turns the left button into edits, paints its preview over the canvas, names its
// cursor and reacts to becoming or ceasing to be the current tool. CanvasTools looks the class up
// from the tool table (ToolInfo::toolClass) and asks it; nothing else switches on a tool.
#include "editor/canvas/tools/CanvasTools.h"

#include <QPainter>
#include <memory>

struct Pointer {
    QPointF image;
    QPointF screen;
    Qt::KeyboardModifiers mods;
    bool doubleClick = false;
    bool shift() const { return mods & Qt::ShiftModifier; }
    bool alt() const { return mods & Qt::AltModifier; }
};

class ToolBehaviour {
public:
    virtual ~ToolBehaviour() = default;

    // The left button (image and screen coordinates). A press may start a drag, which lasts until
    // the release.
    virtual void press(CanvasTools& c, const Pointer& p) = 0;
    virtual void move(CanvasTools& c, const Pointer& p) { (void)c; (void)p; }
    virtual void release(CanvasTools& c, const Pointer& p) { (void)c; (void)p; }
    virtual bool dragging() const { return false; }

    // `tool` (one this class serves) became the current tool; the current tool is about to
    // become `next` (which may be served by this class too).
    virtual void activate(CanvasTools& c, Tool tool) { (void)c; (void)tool; }
    virtual void deactivate(CanvasTools& c, Tool next) { (void)c; (void)next; }

    // The cursor over `screen` (no drag of the view or of a handle under way): the tool table's.
    virtual Qt::CursorShape cursor(const CanvasTools& c, QPointF screen) const;

    // Paints what the tool shows over the document: `p` draws in screen coordinates (the canvas's
    // device pixels), `canvas` is the whole canvas.
    virtual void paintPreview(const CanvasTools& c, QPainter& p, const QRectF& canvas) const
    {
        (void)c; (void)p; (void)canvas;
    }
    // True when the preview follows the pointer, so the canvas repaints on every move.
    virtual bool previewFollowsPointer() const { return false; }

    // For the canvas's partial repaints: the object this drag is creating (or -1), and whether the
    // drag changes nothing but the selected objects (moving them, a handle, a new object).
    virtual int objectBeingCreated() const { return -1; }
    virtual bool draggingObjectsOnly() const { return false; }
};

// One instance per ToolClass, in enum order.
std::unique_ptr<ToolBehaviour> makeObjectTool();      // Move and the twelve drawing tools
std::unique_ptr<ToolBehaviour> makeFillTool();
std::unique_ptr<ToolBehaviour> makeEraseTool();
std::unique_ptr<ToolBehaviour> makeSelectTool(bool wand);
std::unique_ptr<ToolBehaviour> makeCropTool();
std::unique_ptr<ToolBehaviour> makeCutOutTool();
std::unique_ptr<ToolBehaviour> makePickTool();

// A drag of the selected objects, or of one handle of the single selected object: Move and the
// drawing tools, and a lifted image selection.
struct ObjectDrag {
    enum class Mode { None, Move, Handle };
    Mode mode = Mode::None;
    int handle = -1;
    std::vector<Obj> origins;      // the selected objects (or the handled one) at the press
    bool undoPushed = false;

    void startMove(const Document& doc);
    void startHandle(const Document& doc, int handle);
    // Follows the pointer; the undo record is pushed with the first change.
    void follow(CanvasTools& c, const Pointer& p);
    // Normalises the moved objects and ends the drag.
    void finish(CanvasTools& c);
};

// Selection and Wand: lifts the selected pixels into an Image object when the press lands inside
// the image selection without Shift or Alt, and starts moving it with `drag`. True when it did.
bool liftImageSelection(CanvasTools& c, const Pointer& p, ObjectDrag& drag);

// What a pixel tool does on becoming current: the object selection goes, and so does the image
// selection unless the tool works on it (`keepImageSelection`: Fill, Selection, Wand).
void dropSelections(CanvasTools& c, bool keepImageSelection);
