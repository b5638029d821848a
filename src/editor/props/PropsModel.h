#pragma once
// The properties bar without its widgets: the controls (ids, labels, kinds, widths, value lists),
// which of them a context shows, how a control's list index maps to an object field and back, the
// changes a control makes to one object, applying a change to the selection and to the tool's
// style, and the placement of the controls in rows.
//
// The context is the tool whose controls are shown: the tool that draws the first selected
// object, no tool for a selected image object, else the current tool.
#include "editor/canvas/tools/CanvasTools.h"
#include "editor/model/Document.h"
#include "editor/model/ToolState.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// Control ids of the properties bar.
enum class PropId : int {
    Outline = 300,        // colour button: strokeColor
    Fill = 301,           // colour button: fillColor
    TextColour = 302,     // colour button: textColor
    Width = 303,
    Opacity = 304,
    Shadow = 305,
    Shape = 306,          // shapeStyle
    StartHead = 307,
    EndHead = 308,
    Tapered = 309,
    Dash = 310,
    Font = 311,           // "Font…" button
    FontSize = 312,
    Bold = 313,
    Italic = 314,
    StepStyle = 315,
    Next = 316,           // the Step tool's next number
    Stamp = 317,
    BlurMode = 318,
    Strength = 319,
    Zoom = 320,
    Tolerance = 321,      // pixel-tool options 321–326
    Contiguous = 322,
    EraseTo = 323,
    Direction = 324,
    Edge = 325,
    SelectionShape = 326,
    ApplyCrop = 327,
    CancelCrop = 328,
    CropToSelection = 329,
    Delete = 330,
    Invert = 331,
    Copy = 332,
    Styles = 333,
    Search = 334,
    Upload = 335,
    NewCapture = 336,
};
// The number of a control, as in its object name "prop<number>".
constexpr int propNumber(PropId id) { return int(id); }

enum class ControlKind {
    List,          // drop-down list
    ColourButton,  // owner-drawn, shows its colour
    StylesButton,  // owner-drawn "Styles ▾"
    Button,        // plain push button
    Toggle,        // push-like check button (B, I)
    CheckBox,
    NumberEdit,    // digits only
};

struct PropControl {
    PropId id;
    const char* label;   // static text before the control, or empty
    const char* text;    // button or check box text, or empty
    ControlKind kind;
    int width;           // logical pixels
};

// Every control in layout order, "New Capture" (always at the left end) and the two right-hand
// buttons ("Search Google", "Upload") last.
extern const std::array<PropControl, 37> kPropControls;
const PropControl* findPropControl(PropId id);

// The tool whose controls the bar shows; nothing for a selected image object.
using PropsContext = std::optional<Tool>;
// The context of the document with the window's tools (see above).
PropsContext propsContext(const Document& e, const ToolState& tools);
// The object whose values the controls show: the first selected object, else the current tool's
// style.
const Obj& styleSource(const Document& e, const ToolState& tools);

// True when `id` is shown in `context`. The image selection adds the selection commands to the
// Selection and Wand contexts; the crop buttons need a pending crop.
bool controlShown(PropId id, PropsContext context, bool hasImageSelection, bool cropPending);
inline bool controlShown(PropId id, const Document& e, const ToolState& tools)
{
    return controlShown(id, propsContext(e, tools), e.hasImageSelection, e.cropPending);
}

// The text of a colour button or the label before a list, which for a few controls depends on
// the context ("Color", "Border" or "Outline"; "Back", "Redact" or "Fill"; "Dim" or "Opacity";
// "Size" or "Font size"). Other controls give their fixed label (or text when unlabelled).
QString controlLabel(PropId id, PropsContext context);

// The entries of a list control in `context` (the Step context has its own Shape list).
QStringList listEntries(PropId id, PropsContext context);
// The entry a list shows for `source` (and the pixel-tool options), or -1.
int listIndex(PropId id, PropsContext context, const Obj& source, const PixelOptions& options);
// The value of a check box or push-like check button, or false.
bool checkValue(PropId id, const Obj& source, const PixelOptions& options);

// Fixed value lists.
extern const std::array<int, 16> kWidthValues;
extern const std::array<int, 18> kFontSizeValues;
extern const std::array<int, 10> kStrengthValues;
extern const std::array<float, 6> kZoomValues;
extern const std::array<int, 8> kToleranceValues;

// Opacity entries are 100 % down to 10 %: index round((1 - opacity) × 10), limited to 0–9.
int opacityIndex(float opacity);

// A change of one object. `set` changes the style fields and is applied to the selected objects
// and to the tool's style; `reshape`, when given, then adjusts the geometry of each selected object
// (never of the tool's style, which has none).
struct ObjChange {
    std::function<void(Obj&)> set;
    std::function<void(Obj&)> reshape;
};

// The change a list entry or check of object property `id` makes; an empty change for the
// controls that are not object properties (pixel-tool options, buttons) or out-of-range indices.
ObjChange listChange(PropId id, PropsContext context, int index);
ObjChange checkChange(PropId id, bool on);
ObjChange colourChange(PropId id, uint32_t argb);
// The font size change: a Step becomes a square of side 1.6 × size around its centre, a Callout
// or Text box is fitted to its text (`fit`, normally fitTextBox).
ObjChange fontSizeChange(float size, const std::function<void(Obj&)>& fit);
// The "Font…" button's text: the family the text is drawn in (its own family when installed, else
// the interface family; see resolveFontFamily) and the size in whole pixels, as "DejaVu Sans 26".
QString fontButtonText(const Obj& source);
// Tool styles that name the built-in default family ("Segoe UI") while it is not installed take
// the family text is drawn in instead, so new objects store and show the font they really get.
// Styles naming any other family, and the objects themselves, keep their family.
void useInstalledDefaultFont(ToolState& tools);

// A font chosen in the font dialog: family, em height in pixels, weight (100–900) and italic.
// Bold means a weight above 599; the size (at least 6) is taken except by a Step, which keeps its
// size; a Callout or Text is fitted to its text afterwards.
ObjChange fontChange(const QString& family, int pixelHeight, int weight, bool italic,
                     const std::function<void(Obj&)>& fit);

// Applies `change` to every selected object (one undo record first, blur caches dropped) and,
// when `context` is a tool, to that tool's style, so the next object drawn matches. Tells
// the document's listeners. False when the change is empty.
bool applyProperty(Document& e, ToolState& tools, PropsContext context, const ObjChange& change);

// The pixel-tool option a list or check box sets (321–326); false for other controls.
bool setPixelOption(PixelOptions& options, PropId id, int index);

// "Next" typed: with objects selected every selected Step takes `n` (no undo record, the document
// becomes dirty) and the Step tool continues after the largest step number; otherwise the Step
// tool's next number becomes `n`. Numbers below 1 are ignored (false).
bool setNextStepNumber(Document& e, ToolState& tools, int n);

// The Erase context's Width list sets the eraser diameter, at least 2.
void setEraserWidth(Document& e, ToolState& tools, int width);

// The status bar message for the context: the tool's hint, the image-object note, or, with
// objects selected, which tool's properties the bar shows.
QString propsMessage(const Document& e, const ToolState& tools);

// ---- Layout ----

// One visible control as the layout sees it.
struct BarItem {
    PropId id;
    int labelWidth;   // text width + 6 of its label, 0 without one
    int width;
    int height;       // 24 for lists, edit fields and check boxes, 28 for buttons
};
struct PlacedItem {
    PropId id;
    QRect label;      // empty without a label
    QRect control;
};
struct BarLayout {
    std::vector<PlacedItem> items;
    int rows = 1;
};

constexpr int kBarRowHeight = 46;
// The bar is narrower than this: "Search Google" becomes "Search", 66 wide.
constexpr int kNarrowBarWidth = 560;
// Rows of 46 pixels: "New Capture" (when among `items`) at x = 10; the other controls follow from
// x = 114 (10 without it) left to right, each preceded by its label and followed by a 12 gap; a
// control that would cross the row's right limit starts a new row at x = 10. The first row ends
// 6 before the right-hand buttons ("Search Google"/"Search" and "Upload", 6 apart, 10 from the
// right edge), the others 10 before the edge. Controls are centred vertically in their row.
BarLayout layoutBar(const std::vector<BarItem>& items, int barWidth);
// The height of the control (24 or 28) for the layout.
int controlHeight(ControlKind kind);
