#pragma once
// The canvas's behaviour without a window: the tools that turn the left button into edits, the
// keys and the wheel of an editor window, in-place text editing and the editing commands
// (clipboard, delete, order, flatten, image selection).
//
// The canvas widget hands every event here in screen coordinates (its device pixels); the current
// tool's class (ToolBehaviours.h) receives them in image coordinates through the view, keeps its
// own drag state, changes the document through the model, history and image operations, and
// paints its own preview (rubber band, crop, strip, lasso) when the widget asks. The current tool
// and the tool styles are the editor window's ToolState, which these tools are handed. The few
// things that need a window (the text edit control, remembering a picked colour, the status
// message, the command table) go through ToolHost.
#include "editor/canvas/tools/Commands.h"
#include "editor/canvas/tools/ToolTable.h"
#include "editor/canvas/view/View.h"
#include "editor/model/Document.h"
#include "editor/model/Limits.h"
#include "editor/model/ToolState.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class QPainter;

// The pointer and the drag shared by every tool; each tool keeps the rest of its drag itself
// (ToolBehaviours.h).
struct Interaction {
    QPointF dragStart;                // press point, image coordinates
    QPointF dragStartScreen;          // press point, screen coordinates
    QPointF offsetAtPress;            // view offset at the press (panning)
    bool panning = false;             // the view follows the pointer (Space or the middle button)
    Qt::MouseButton button = Qt::NoButton;
    bool spaceDown = false;
    bool hover = false;
    QPointF mouseImagePos;
    QPointF mouseScreenPos;
    int editingIndex = -1;            // object edited in place, -1 when none
    UndoRecord preEditRecord;         // the state when in-place editing started
    QRectF editRect;                  // the edited text's rectangle, image coordinates
};

// The shape the Selection tool draws.
enum class SelectionShape { Rectangle, Ellipse, Freehand };

// Pixel-tool options (set in the properties bar).
struct PixelOptions {
    int tolerance = 15;         // fill and wand, percent
    bool contiguous = true;
    int eraseTarget = 0;        // 0 transparent, 1 white
    int cutDirection = 0;       // 0 auto, 1 horizontal, 2 vertical
    int cutEdge = 1;
    SelectionShape selectionShape = SelectionShape::Rectangle;
};

// One entry of the canvas's context menu: a command with its text (the shortcut after a tab), or
// a separator (Cmd::None).
struct MenuItem {
    Cmd id = Cmd::None;
    QString text;
};

// What the text edit control over the canvas looks like.
struct TextEditRequest {
    QRectF screenRect;          // at least 60 × 28 device-independent pixels
    QString text;               // line feeds as stored
    QFont font;                 // pixel size already scaled by the zoom
    bool centred = false;       // callouts centre their text
};

// What the tools need from the window around them. Every member may be empty (headless use).
struct ToolHost {
    std::function<void(const TextEditRequest&)> openTextEdit;
    // Destroys the edit control and returns its text.
    std::function<QString()> closeTextEdit;
    std::function<void(uint32_t)> rememberColour;
    std::function<void(const QString&)> showMessage;
    // The tool changed (tools bar, properties bar, cursor).
    std::function<void()> toolChanged;
    // The view changed (scroll bars, status parts).
    std::function<void()> viewChanged;
    // The command a Ctrl combination stands for; the editor window derives it from its command
    // table. Without it no Ctrl combination is a command.
    CommandKeyLookup commandForKey;
    // A command's menu text and shortcut from the same table (the context menu shows them).
    // Without it commands have no text.
    CommandTextLookup commandText;
};

class ToolBehaviour;

class CanvasTools {
public:
    // `doc`, `view` and the window's `toolState` must outlive the tools.
    CanvasTools(Document& doc, View& view, ToolState& toolState);
    ~CanvasTools();
    CanvasTools(const CanvasTools&) = delete;
    CanvasTools& operator=(const CanvasTools&) = delete;

    Document& doc;
    View& view;
    ToolState& toolState;
    Interaction st;
    PixelOptions options;
    ToolHost host;

    // ---- Pointer (screen coordinates) ----
    void press(QPointF screen, Qt::KeyboardModifiers mods, bool doubleClick);
    void move(QPointF screen, Qt::KeyboardModifiers mods);
    void release(QPointF screen, Qt::KeyboardModifiers mods);
    // Losing the mouse grab mid-drag: a release where the pointer was last seen.
    void grabLost();
    void middlePress(QPointF screen);
    void middleRelease();
    void leave();
    bool dragging() const;

    // ---- Wheel ----
    // Ctrl+wheel zooms one step per 120 units of angle delta (accumulated, so a touchpad's small
    // deltas do not zoom faster than a mouse); otherwise scrolls by the pixel delta when there is
    // one, else by half the angle delta. Shift turns vertical scrolling horizontal.
    void wheel(QPoint angleDelta, QPoint pixelDelta, Qt::KeyboardModifiers mods, QPointF screen);

    // ---- Keys ----
    // A key-down of the editor window (not of an edit control). True when handled. Ctrl
    // combinations that are window commands are not handled here: see Commands.h.
    bool keyDown(int key, Qt::KeyboardModifiers mods);
    bool keyUp(int key, Qt::KeyboardModifiers mods);

    // ---- Commands ----
    // Runs an editor command the canvas owns; false for commands of the window.
    bool runCommand(Cmd id);
    // Makes `tool` current: an open text edit is committed, a drag ended, the old tool's class
    // deactivated and the new one's activated (each keeps or drops the selections and the
    // pending crop as it needs).
    void setTool(Tool tool);
    Tool tool() const { return toolState.tool; }
    bool undoCommand();
    bool redoCommand();
    void cut();
    void copy();
    void copyAll();
    void paste();
    // Pastes clipboard-like data; `centre` is the image point at the middle of the canvas.
    void pasteFrom(const QMimeData* data, QPointF centre);
    void duplicate();
    void deleteSelection();
    void selectAll();
    void deselect();
    void bringToFront();
    void sendToBack();
    void flattenObjects();
    void invertImageSelection();
    // Sets every selected pixel to `colour` (the caller asks the user for it).
    void fillImageSelection(uint32_t colour);
    // Applies the pending crop.
    void applyCrop();
    void nudge(float dx, float dy);
    // Drops the view to fit the window and tells the host.
    void fitToWindow();
    void zoomTo(float z, QPointF anchor);

    // ---- In-place text ----
    bool beginTextEdit(int index);
    // Ends the edit. A text the document cannot take (Limits.h) is not kept: the object keeps
    // its old text and the message says why.
    void commitTextEdit();
    bool editing() const { return st.editingIndex >= 0; }
    // Why the edited object could not hold `text` (a budget of Limits.h, counted against the rest
    // of the document as it was when the edit began), or empty when it can. The edit control asks
    // this as the text changes and refuses what would make the document unreadable whole.
    QString refusalForEditedText(const QString& text) const;

    // ---- Context menu ----
    // The entries for the document as it is now: the selected objects' commands, else the image
    // selection's, then those always offered. Texts and shortcuts come from host.commandText;
    // the image selection's entries say what they act on.
    std::vector<MenuItem> contextMenu() const;

    // ---- Queries ----
    int hitObject(QPointF image) const;
    int hitHandle(QPointF screen) const;
    int hitCropHandle(QPointF screen) const;
    Qt::CursorShape cursorFor(QPointF screen) const;
    // The current tool's class, and what the canvas asks of it.
    const ToolBehaviour& current() const;
    // Paints the current tool's preview (screen coordinates; `canvas` is the whole canvas).
    void paintPreview(QPainter& p, const QRectF& canvas) const;
    // Status parts 0–2: image size, zoom, pointer position.
    std::array<QString, 3> statusParts() const;
    const QString& message() const { return message_; }
    void showMessage(const QString& text);

    // Helpers shared by the tool classes.
    void notify(DocChanges what) { notifyChanged(doc, what); }
    bool isSelected(int index) const;
    bool insideImage(QPointF image) const;

private:
    ToolBehaviour& behaviourOf(Tool tool) const;
    ToolBehaviour& behaviour() const { return behaviourOf(toolState.tool); }
    void applyPanMove(QPointF screen);

    std::vector<std::unique_ptr<ToolBehaviour>> behaviours_;
    QString message_;
    QPoint wheelRemainder_;
    // The budgets taken by every object but the one edited in place, counted when the edit began.
    DocumentBudget editBudget_;
    QString editOver_;   // the document was already past a budget then: why
    // Object clipboard cascade: repeated pastes of the same copied objects step 12 pixels each.
    QByteArray lastPastePayload_;
    int pasteCount_ = 0;
};

// ---- Image selection (used by the tools and the commands) ----

// Installs `mask` (width × height bytes of the image, non-zero = selected) as the image selection:
// bounds and the overlay picture (translucent blue inside, a black-and-white dashed border). An
// empty or all-zero mask clears the selection. Tells the listeners.
void setImageSelection(Document& e, std::vector<uint8_t> mask);
// The selection masks the Selection tool draws, for an image of `size`.
std::vector<uint8_t> rectangleMask(QSize size, const QRectF& rect);
std::vector<uint8_t> ellipseMask(QSize size, const QRectF& rect);
std::vector<uint8_t> lassoMask(QSize size, const std::vector<QPointF>& points);

// ---- Geometry of the pointer rules ----

// Q constrained around `anchor` to the nearest multiple of 45°, keeping the distance.
QPointF constrain45(QPointF anchor, QPointF q);
// The origin object with handle `handle` dragged to `q`. `straightenDistance` is the distance in
// image pixels under which a curve handle straightens the line again.
Obj resizedByHandle(const Obj& origin, int handle, QPointF q, bool shift, double straightenDistance);
// The rectangle `origin` with box handle `handle` (0–7 clockwise from the top-left) moved to q.
QRectF resizedBox(const QRectF& origin, int handle, QPointF q, bool square);

// ---- Adding objects ----

// An Image object showing `picture` centred on `centre`, shrunk to 90 % of the document image
// when larger, as pasting and Insert make it.
Obj pictureObject(const Document& doc, const Raster& picture, QPointF centre);
// Why the document could not take `added` after its objects (Limits.h, refusalToAdd), or empty.
QString refusalToAdd(const Document& doc, const std::vector<Obj>& added);

// ---- Object clipboard ----

// The private clipboard type that carries objects between editor windows.
extern const char* const kObjectsMimeType;
QByteArray encodeObjects(const std::vector<Obj>& objects);
// Objects read back, at most `maxObjects`; an error when there are more or the data is damaged.
Result<std::vector<Obj>> decodeObjects(const QByteArray& bytes, uint32_t maxObjects);
