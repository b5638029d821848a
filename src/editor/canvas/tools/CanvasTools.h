#pragma once
// The canvas's behaviour without a window: the interaction state of a drag, the tools that turn
// the left button into edits, the keys and the wheel of an editor window, in-place text editing
// and the editing commands (clipboard, delete, order, flatten, image selection).
//
// The canvas widget hands every event here in screen coordinates (its device pixels); the tool
// classes receive them in image coordinates through the view, change the document through the
// model, history and image operations, and leave their preview (rubber band, crop, strip,
// lasso) in the interaction state for the widget to paint. The few things that need a window
// (the text edit control, remembering a picked colour, the status message) go through ToolHost.
#include "editor/canvas/tools/Commands.h"
#include "editor/canvas/tools/ToolTable.h"
#include "editor/canvas/view/View.h"
#include "editor/model/Document.h"
#include "editor/model/Limits.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QMimeData;

enum class DragMode {
    None = 0,
    Create = 1,        // creating an object
    MoveObjects = 2,
    Handle = 3,        // dragging a handle of the single selected object
    RubberBand = 4,
    Pan = 5,
    Erase = 6,
    CropDraw = 7,
    CropMove = 8,
    CropHandle = 9,
    CutStrip = 10,
    ImageSelect = 11,  // drawing an image selection
};

// The state of one drag and of the pointer, as the tools leave it for painting.
struct Interaction {
    DragMode dragMode = DragMode::None;
    QPointF dragStart;                // press point, image coordinates
    QPointF dragStartScreen;          // press point, screen coordinates
    QPointF offsetAtPress;            // view offset at the press (panning)
    QPointF lastImagePoint;           // previous point of this drag (erasing)
    int dragHandle = -1;
    std::vector<Obj> dragOrigins;     // selected objects (or the handled one) at the press
    QRectF cropAtPress;
    bool undoPushedForDrag = false;
    bool dirtyAtPress = false;        // restored when a new object is abandoned
    int createdIndex = -1;            // the object being created
    Qt::MouseButton button = Qt::NoButton;
    QRectF rubberBand;                // image coordinates
    bool spaceDown = false;
    bool hover = false;
    QPointF mouseImagePos;
    QPointF mouseScreenPos;
    QRectF cutStrip;                  // image coordinates
    bool cutVertical = false;
    QRectF selectRect;                // rectangle or ellipse being drawn (image coordinates)
    bool selectDrawing = false;
    std::vector<QPointF> lasso;       // freehand image selection (image coordinates)
    int editingIndex = -1;            // object edited in place, -1 when none
    UndoRecord preEditRecord;         // the state when in-place editing started
    QRectF editRect;                  // the edited text's rectangle, image coordinates
};

// Pixel-tool options (set in the properties bar).
struct PixelOptions {
    int tolerance = 15;         // fill and wand, percent
    bool contiguous = true;
    int eraseTarget = 0;        // 0 transparent, 1 white
    int cutDirection = 0;       // 0 auto, 1 horizontal, 2 vertical
    int cutEdge = 1;
    int selectionShape = 0;     // 0 rectangle, 1 ellipse, 2 freehand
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
};

class ToolBehaviour;

class CanvasTools {
public:
    CanvasTools(Document& doc, View& view);
    ~CanvasTools();
    CanvasTools(const CanvasTools&) = delete;
    CanvasTools& operator=(const CanvasTools&) = delete;

    Document& doc;
    View& view;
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
    bool dragging() const { return st.dragMode != DragMode::None; }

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
    void setTool(int32_t tool);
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

    // ---- Queries ----
    int hitObject(QPointF image) const;
    int hitHandle(QPointF screen) const;
    int hitCropHandle(QPointF screen) const;
    Qt::CursorShape cursorFor(QPointF screen) const;
    // Status parts 0–2: image size, zoom, pointer position.
    std::array<QString, 3> statusParts() const;
    const QString& message() const { return message_; }
    void showMessage(const QString& text);

    // Helpers shared by the tool classes.
    void notify(DocChanges what) { notifyChanged(doc, what); }
    bool isSelected(int index) const;
    bool insideImage(QPointF image) const;

private:
    ToolBehaviour& behaviour();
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
