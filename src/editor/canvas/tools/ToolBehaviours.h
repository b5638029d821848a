#pragma once
// The tool classes: each receives press, move and release of the left button already in image
// coordinates and changes the document or the interaction state's preview.
#include "editor/canvas/tools/CanvasTools.h"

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
    virtual void press(CanvasTools& c, const Pointer& p) = 0;
    virtual void move(CanvasTools& c, const Pointer& p) { (void)c; (void)p; }
    virtual void release(CanvasTools& c, const Pointer& p) { (void)c; (void)p; }
};

// One instance per ToolClass, in enum order.
std::unique_ptr<ToolBehaviour> makeObjectTool();      // Move and the twelve drawing tools
std::unique_ptr<ToolBehaviour> makeFillTool();
std::unique_ptr<ToolBehaviour> makeEraseTool();
std::unique_ptr<ToolBehaviour> makeSelectTool(bool wand);
std::unique_ptr<ToolBehaviour> makeCropTool();
std::unique_ptr<ToolBehaviour> makeCutOutTool();
std::unique_ptr<ToolBehaviour> makePickTool();

// Selection and Wand: lifts the selected pixels into an Image object when the press lands inside
// the image selection without Shift or Alt. True when it did.
bool liftImageSelection(CanvasTools& c, const Pointer& p);
// Moves the selected objects (or the handled one) during a drag; shared by Move, the drawing
// tools and a lifted selection.
void dragObjects(CanvasTools& c, const Pointer& p);
void finishObjectDrag(CanvasTools& c);
