/*
 * Holds the logic behind the properties bar without touching a widget: which controls to show, how
 * a stored value maps to a list entry and back, and where each control goes. propsContext picks
 * the tool whose controls apply, and most of the lookups take that context. Edits run the other
 * way: listChange, checkChange, colourChange and the two font functions only build an ObjChange,
 * which applyProperty then runs on the selection and on the tool's style. Pixel options, the step
 * number and the eraser width have setters of their own.
 */
#include "editor/props/PropsModel.h"

#include "editor/canvas/tools/ToolTable.h"
#include "editor/render/TextPath.h"
#include "editor/undo/History.h"

#include <algorithm>
#include <cmath>

namespace {

using K = ControlKind;

// A list's entry nearest to `value`; the first of two equally near.
template <typename List>
int nearestIndex(const List& values, double value)
{
    // No entry is nearer than another to NaN or infinity, so the first one is returned.
    if (!std::isfinite(value))
        return 0;
    int best = 0;
    // The strict comparison keeps the earlier entry on a tie: a width of 7 is 1 away from both 6
    // and 8 and shows as 6.
    for (int i = 1; i < int(values.size()); ++i)
        if (std::abs(double(values[size_t(i)]) - value) < std::abs(double(values[size_t(best)]) - value))
            best = i;
    return best;
}

bool validIndex(int index, int count) { return index >= 0 && index < count; }

// Builds a change without a reshape step, for properties that leave the object's box as it is.
ObjChange setter(std::function<void(Obj&)> set) { return ObjChange{std::move(set), {}}; }

const QStringList& headNames()
{
    // The position of a name is the number stored in the object, so reordering the names would
    // relabel existing lines. listIndex also counts on there being five.
    static const QStringList names{QStringLiteral("None"), QStringLiteral("Arrow"), QStringLiteral("Dot"),
                                   QStringLiteral("Square"), QStringLiteral("Open")};
    return names;
}

// Which controls each context shows (besides "Styles ▾" for the object tools and the three buttons
// that are always there), by tool number; index 20 is the image object (no tool).
const std::array<std::vector<PropId>, kToolCount + 1>& contextRows()
{
    using P = PropId;
    // The order must follow toolNumber(), because controlShown uses it as the index. Buttons that
    // depend on more than the tool, such as Apply crop, are absent here and decided in
    // controlShown.
    static const std::array<std::vector<PropId>, kToolCount + 1> rows{{
        {},                                                                                  // Move
        {P::Outline, P::Width, P::StartHead, P::EndHead, P::Tapered, P::Dash, P::Opacity, P::Shadow}, // Arrow
        {P::Outline, P::Width, P::StartHead, P::EndHead, P::Dash, P::Opacity, P::Shadow},    // Line
        {P::Outline, P::Fill, P::Width, P::Shape, P::Dash, P::Opacity, P::Shadow},           // Shape
        {P::Outline, P::Fill, P::TextColour, P::Width, P::Shape, P::Font, P::FontSize, P::Bold, P::Italic,
         P::Opacity, P::Shadow},                                                             // Callout
        {P::Outline, P::Fill, P::TextColour, P::Width, P::Font, P::FontSize, P::Bold, P::Italic, P::Opacity,
         P::Shadow},                                                                         // Text
        {P::Outline, P::Fill, P::TextColour, P::Width, P::Shape, P::FontSize, P::StepStyle, P::Next, P::Opacity,
         P::Shadow},                                                                         // Step
        {P::Stamp, P::Opacity},                                                              // Stamp
        {P::Outline, P::Width, P::Opacity},                                                  // Highlight
        {P::Outline, P::Width, P::Opacity, P::Shadow},                                       // Pen
        {P::Fill, P::BlurMode, P::Strength},                                                 // Blur
        {P::Outline, P::Width, P::Shape, P::Opacity},                                        // Spotlight
        {P::Outline, P::Width, P::Shape, P::Zoom, P::Shadow},                                // Magnify
        {P::Fill, P::Tolerance},                                                             // Fill
        {P::Width, P::EraseTo},                                                              // Erase
        {P::SelectionShape},                                                                 // Selection
        {P::Tolerance, P::Contiguous},                                                       // Wand
        {},                                                                                  // Crop (pending only)
        {P::Direction, P::Edge},                                                             // Cut Out
        {},                                                                                  // Eyedropper
        {P::Outline, P::Width, P::Opacity, P::Shadow},                                       // image object
    }};
    return rows;
}

} // namespace

// The count is part of the array's type: more than 37 rows do not compile, and fewer leave default
// entries at the end. Where the first string is empty, controlLabel falls back to the second.
const std::array<PropControl, 37> kPropControls{{
    {PropId::Styles, "", "Styles \u25BE", K::StylesButton, 76},
    {PropId::Shape, "Shape", "", K::List, 100},
    {PropId::Stamp, "Stamp", "", K::List, 120},
    {PropId::Outline, "", "Outline", K::ColourButton, 92},
    {PropId::Fill, "", "Fill", K::ColourButton, 78},
    {PropId::TextColour, "", "Text", K::ColourButton, 78},
    {PropId::Width, "Width", "", K::List, 70},
    {PropId::Font, "", "Font\u2026", K::Button, 120},
    {PropId::FontSize, "Size", "", K::List, 56},
    {PropId::Bold, "", "B", K::Toggle, 28},
    {PropId::Italic, "", "I", K::Toggle, 28},
    {PropId::StartHead, "Start", "", K::List, 72},
    {PropId::EndHead, "End", "", K::List, 72},
    {PropId::Tapered, "", "Tapered", K::CheckBox, 72},
    {PropId::Dash, "Line", "", K::List, 74},
    {PropId::StepStyle, "Style", "", K::List, 76},
    {PropId::Next, "Next", "", K::NumberEdit, 48},
    {PropId::BlurMode, "Mode", "", K::List, 88},
    {PropId::Strength, "Strength", "", K::List, 56},
    {PropId::Zoom, "Zoom", "", K::List, 64},
    {PropId::Tolerance, "Tolerance", "", K::List, 64},
    {PropId::Contiguous, "", "Contiguous", K::CheckBox, 92},
    {PropId::EraseTo, "Erase to", "", K::List, 100},
    {PropId::Direction, "Direction", "", K::List, 96},
    {PropId::Edge, "Edge", "", K::List, 90},
    {PropId::SelectionShape, "Shape", "", K::List, 96},
    {PropId::ApplyCrop, "", "Apply crop", K::Button, 96},
    {PropId::CancelCrop, "", "Cancel", K::Button, 70},
    {PropId::CropToSelection, "", "Crop to selection", K::Button, 124},
    {PropId::Copy, "", "Copy", K::Button, 56},
    {PropId::Delete, "", "Delete", K::Button, 60},
    {PropId::Invert, "", "Invert", K::Button, 60},
    {PropId::Opacity, "Opacity", "", K::List, 64},
    {PropId::Shadow, "", "Shadow", K::CheckBox, 70},
    {PropId::NewCapture, "", "New Capture", K::Button, 94},
    {PropId::Search, "", "Search Google", K::Button, 108},
    {PropId::Upload, "", "Upload", K::Button, 66},
}};

// listEntries makes its texts from this array, and listIndex and listChange use the same
// positions, so a value added here is shown and applied without further edits.
const std::array<int, 16> kWidthValues{0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32, 40, 60};
const std::array<int, 18> kFontSizeValues{10, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 48, 56, 64, 72, 96, 128};
const std::array<int, 10> kStrengthValues{4, 6, 8, 10, 12, 16, 20, 24, 32, 40};
// The texts for these are written out by hand in listEntries, so a change here needs the same
// change there.
const std::array<float, 6> kZoomValues{1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 6.0f};
const std::array<int, 8> kToleranceValues{0, 5, 10, 15, 20, 30, 40, 60};

const PropControl* findPropControl(PropId id)
{
    for (const PropControl& c : kPropControls)
        if (c.id == id)
            return &c;
    return nullptr;
}

PropsContext propsContext(const Document& e, const ToolState& tools)
{
    if (!e.selection.empty()) {
        // The first selected object decides for the whole selection. The cast turns a negative
        // index into a huge one, so the single comparison below rejects both kinds of bad index.
        const size_t first = size_t(e.selection.front());
        if (first >= e.objects.size())
            return tools.tool;
        const Obj& o = e.objects[first];
        switch (o.kind) {
        case Kind::Arrow: return Tool::Arrow;
        case Kind::Line: return Tool::Line;
        case Kind::Shape: return Tool::Shape;
        case Kind::Callout: return Tool::Callout;
        case Kind::Text: return Tool::Text;
        case Kind::Step: return Tool::Step;
        case Kind::Stamp: return Tool::Stamp;
        // Highlighter strokes are pen objects with a flag set, and the flag decides which of the
        // two tools' controls and styles they use.
        case Kind::Pen: return o.highlighter != 0 ? Tool::Highlight : Tool::Pen;
        case Kind::Blur: return Tool::Blur;
        case Kind::Spotlight: return Tool::Spotlight;
        case Kind::Magnify: return Tool::Magnify;
        // Other kinds have no tool. With an empty context controlShown uses the image object's
        // row, and applyProperty leaves the tool styles alone.
        default: return std::nullopt;
        }
    }
    return tools.tool;
}

const Obj& styleSource(const Document& e, const ToolState& tools)
{
    // Uses the same first object as propsContext, so the values shown belong to the controls
    // shown. The result refers into the document or the tool state and must not be kept across a
    // change to the object list.
    if (!e.selection.empty() && size_t(e.selection.front()) < e.objects.size())
        return e.objects[size_t(e.selection.front())];
    return tools.currentStyle();
}

bool controlShown(PropId id, PropsContext context, bool hasImageSelection, bool cropPending)
{
    switch (id) {
    case PropId::NewCapture:
    case PropId::Search:
    case PropId::Upload:
        return true;
    case PropId::Styles:
        // Relies on the enum's order from Arrow to Magnify. An empty optional compares less than
        // any value, so the image object fails the first half.
        return context >= Tool::Arrow && context <= Tool::Magnify;
    case PropId::ApplyCrop:
    case PropId::CancelCrop:
        return context == Tool::Crop && cropPending;
    case PropId::CropToSelection:
    case PropId::Copy:
    case PropId::Delete:
    case PropId::Invert:
        return (context == Tool::Selection || context == Tool::Wand) && hasImageSelection;
    default:
        break;
    }
    // An empty context selects the extra row at index kToolCount, which is why the table has one
    // row more than there are tools.
    const std::vector<PropId>& row = contextRows()[size_t(context ? toolNumber(*context) : kToolCount)];
    return std::find(row.begin(), row.end(), id) != row.end();
}

QString controlLabel(PropId id, PropsContext context)
{
    switch (id) {
    case PropId::Outline:
        if (context == Tool::Arrow || context == Tool::Line || context == Tool::Highlight || context == Tool::Pen)
            return QStringLiteral("Color");
        // An empty context equals no tool, so the image object passes the test above and has to be
        // caught by !context here.
        if (context == Tool::Spotlight || context == Tool::Magnify || !context)
            return QStringLiteral("Border");
        return QStringLiteral("Outline");
    case PropId::Fill:
        if (context == Tool::Text)
            return QStringLiteral("Back");
        if (context == Tool::Blur)
            return QStringLiteral("Redact");
        return QStringLiteral("Fill");
    case PropId::Opacity:
        return context == Tool::Spotlight ? QStringLiteral("Dim") : QStringLiteral("Opacity");
    case PropId::FontSize:
        return context == Tool::Step ? QStringLiteral("Size") : QStringLiteral("Font size");
    default:
        break;
    }
    const PropControl* c = findPropControl(id);
    if (!c)
        return {};
    // Looks at the first character to see whether the label is empty. Bold has an empty label, so
    // its result is its text, "B".
    return QString::fromUtf8(*c->label ? c->label : c->text);
}

QStringList listEntries(PropId id, PropsContext context)
{
    QStringList out;
    switch (id) {
    case PropId::Shape:
        // Step offers two shapes where the others have three, so its positions are not the stored
        // style numbers; listIndex and listChange translate between them.
        if (context == Tool::Step)
            return {QStringLiteral("Rounded square"), QStringLiteral("Circle")};
        return {QStringLiteral("Rectangle"), QStringLiteral("Rounded"), QStringLiteral("Ellipse")};
    case PropId::Stamp:
        for (const char* name : kStampNames)
            out << QString::fromUtf8(name);
        return out;
    case PropId::Width:
        for (int w : kWidthValues)
            out << QStringLiteral("%1 px").arg(w);
        return out;
    case PropId::FontSize:
        for (int s : kFontSizeValues)
            out << QString::number(s);
        return out;
    case PropId::StartHead:
    case PropId::EndHead:
        return headNames();
    case PropId::Dash:
        return {QStringLiteral("Solid"), QStringLiteral("Dashed"), QStringLiteral("Dotted")};
    case PropId::StepStyle:
        return {QStringLiteral("1 2 3"), QStringLiteral("A B C"), QStringLiteral("a b c"), QStringLiteral("I II III")};
    case PropId::BlurMode:
        return {QStringLiteral("Pixelate"), QStringLiteral("Blur"), QStringLiteral("Redact")};
    case PropId::Strength:
        for (int s : kStrengthValues)
            out << QString::number(s);
        return out;
    case PropId::Zoom:
        // Must match kZoomValues in count and order, since listChange uses the chosen position as
        // an index into that array.
        return {QStringLiteral("1.5\u00D7"), QStringLiteral("2\u00D7"), QStringLiteral("2.5\u00D7"),
                QStringLiteral("3\u00D7"),   QStringLiteral("4\u00D7"), QStringLiteral("6\u00D7")};
    case PropId::Tolerance:
        for (int t : kToleranceValues)
            out << QStringLiteral("%1%").arg(t);
        return out;
    case PropId::EraseTo:
        return {QStringLiteral("Transparent"), QStringLiteral("White")};
    case PropId::Direction:
        return {QStringLiteral("Auto"), QStringLiteral("Horizontal"), QStringLiteral("Vertical")};
    case PropId::Edge:
        return {QStringLiteral("Straight"), QStringLiteral("Wave"), QStringLiteral("Sawtooth")};
    case PropId::SelectionShape:
        return {QStringLiteral("Rectangle"), QStringLiteral("Ellipse"), QStringLiteral("Freehand")};
    case PropId::Opacity:
        // Runs from 100% down to 10%, so an object cannot be made fully transparent from this
        // list.
        for (int i = 0; i < 10; ++i)
            out << QStringLiteral("%1%").arg(100 - 10 * i);
        return out;
    default:
        return out;
    }
}

int opacityIndex(float opacity)
{
    // lround() has no usable result for NaN or infinity, so these show as 100%.
    if (!std::isfinite(opacity))
        return 0;
    // An opacity of 0.7 gives (1 − 0.7) × 10 = 3, the entry "70%". The clamp puts 0.02, which
    // rounds to 10, on the last entry, and anything above 1 on the first.
    return int(std::clamp<long>(std::lround((1.0 - double(opacity)) * 10.0), 0, 9));
}

// Free numbers show their nearest entry, so the list can differ from the stored value: a font size
// of 13 shows as 12. Numbered choices out of range give -1 instead, because a neighbouring entry
// would name a different thing.
int listIndex(PropId id, PropsContext context, const Obj& s, const PixelOptions& options)
{
    // An index within a list of `n`, or -1 (the list then shows nothing).
    const auto within = [](int value, int n) { return validIndex(value, n) ? value : -1; };
    switch (id) {
    case PropId::Shape:
        // Any style but 0 shows as Circle, so the 2 that listChange stores for it comes back as
        // position 1.
        if (context == Tool::Step)
            return s.shapeStyle != 0 ? 1 : 0;
        return within(s.shapeStyle, 3);
    case PropId::Stamp: return within(s.stamp, kStampCount);
    case PropId::Width: return nearestIndex(kWidthValues, s.width);
    case PropId::FontSize: return nearestIndex(kFontSizeValues, s.fontSize);
    case PropId::StartHead: return within(s.startHead, 5);
    case PropId::EndHead: return within(s.endHead, 5);
    case PropId::Dash: return within(s.dash, 3);
    case PropId::StepStyle: return within(s.stepStyle, 4);
    case PropId::BlurMode: return within(s.blurMode, 3);
    case PropId::Strength: return nearestIndex(kStrengthValues, s.strength);
    case PropId::Zoom: return nearestIndex(kZoomValues, s.zoom);
    case PropId::Opacity: return opacityIndex(s.opacity);
    case PropId::Tolerance: return nearestIndex(kToleranceValues, options.tolerance);
    case PropId::EraseTo: return within(options.eraseTarget, 2);
    case PropId::Direction: return within(options.cutDirection, 3);
    case PropId::Edge: return within(options.cutEdge, 3);
    case PropId::SelectionShape: return within(int(options.selectionShape), 3);
    default: return -1;
    }
}

bool checkValue(PropId id, const Obj& s, const PixelOptions& options)
{
    switch (id) {
    case PropId::Shadow: return s.shadow;
    case PropId::Tapered: return s.tapered;
    case PropId::Bold: return s.bold;
    case PropId::Italic: return s.italic;
    case PropId::Contiguous: return options.contiguous;
    default: return false;
    }
}

ObjChange listChange(PropId id, PropsContext context, int index)
{
    const QStringList entries = listEntries(id, context);
    // Rejects -1, the position for nothing chosen, and keeps the array lookups below in range. The
    // empty change returned makes applyProperty do nothing.
    if (!validIndex(index, int(entries.size())))
        return {};
    switch (id) {
    case PropId::Shape: {
        // A step's Circle is position 1 but is stored as 2, the number that stands for Ellipse in
        // the three-entry list.
        const int32_t style = context == Tool::Step ? (index == 1 ? 2 : 0) : index;
        return setter([style](Obj& o) { o.shapeStyle = style; });
    }
    case PropId::Stamp: return setter([index](Obj& o) { o.stamp = index; });
    case PropId::Width: {
        const float w = float(kWidthValues[size_t(index)]);
        return setter([w](Obj& o) { o.width = w; });
    }
    case PropId::StartHead: return setter([index](Obj& o) { o.startHead = index; });
    case PropId::EndHead: return setter([index](Obj& o) { o.endHead = index; });
    case PropId::Dash: return setter([index](Obj& o) { o.dash = index; });
    case PropId::StepStyle: return setter([index](Obj& o) { o.stepStyle = index; });
    case PropId::BlurMode: return setter([index](Obj& o) { o.blurMode = index; });
    case PropId::Strength: {
        const int32_t s = kStrengthValues[size_t(index)];
        return setter([s](Obj& o) { o.strength = s; });
    }
    case PropId::Zoom: {
        const float z = kZoomValues[size_t(index)];
        return setter([z](Obj& o) { o.zoom = z; });
    }
    case PropId::Opacity: {
        // The inverse of opacityIndex: position 3 gives 1 − 0.3 = 0.7.
        const float opacity = 1.0f - 0.1f * float(index);
        return setter([opacity](Obj& o) { o.opacity = opacity; });
    }
    default:
        // Font size ends here too, because it can also change the object's box and has
        // fontSizeChange for that. The pixel options go through setPixelOption.
        return {};
    }
}

ObjChange checkChange(PropId id, bool on)
{
    switch (id) {
    case PropId::Shadow: return setter([on](Obj& o) { o.shadow = on; });
    case PropId::Tapered: return setter([on](Obj& o) { o.tapered = on; });
    case PropId::Bold: return setter([on](Obj& o) { o.bold = on; });
    case PropId::Italic: return setter([on](Obj& o) { o.italic = on; });
    // Contiguous belongs to the pixel options, not to an object, so it yields an empty change
    // here.
    default: return {};
    }
}

ObjChange colourChange(PropId id, uint32_t argb)
{
    switch (id) {
    case PropId::Outline: return setter([argb](Obj& o) { o.strokeColor = argb; });
    case PropId::Fill: return setter([argb](Obj& o) { o.fillColor = argb; });
    case PropId::TextColour: return setter([argb](Obj& o) { o.textColor = argb; });
    default: return {};
    }
}

ObjChange fontSizeChange(float size, const std::function<void(Obj&)>& fit)
{
    ObjChange change;
    // Only the size goes into set, which applyProperty also runs on the tool's style. Box changes
    // go into reshape, which it runs on selected objects alone.
    change.set = [size](Obj& o) { o.fontSize = size; };
    change.reshape = [size, fit](Obj& o) {
        if (o.kind == Kind::Step) {
            // Rebuilds the box around its old centre as a square with a side of 1.6 times the
            // size: a size of 20 gives half = 16, so 32 × 32. Earlier proportions are not kept.
            const float cx = (o.x1 + o.x2) / 2, cy = (o.y1 + o.y2) / 2, half = 0.8f * size;
            o.x1 = cx - half;
            o.y1 = cy - half;
            o.x2 = cx + half;
            o.y2 = cy + half;
        } else if ((o.kind == Kind::Callout || o.kind == Kind::Text) && fit) {
            // Without a fit function the text takes its new size inside the old box.
            fit(o);
        }
    };
    return change;
}

ObjChange fontChange(const QString& family, int pixelHeight, int weight, bool italic,
                     const std::function<void(Obj&)>& fit)
{
    ObjChange change;
    // The sign is dropped, so -16 and 16 both give 16, and anything under 6, zero included,
    // becomes 6.
    const float size = float(std::max(std::abs(pixelHeight), 6));
    change.set = [=](Obj& o) {
        o.fontName = family;
        // An object keeps a flag, not the weight: 600 and up is stored as bold, while 500 becomes
        // regular.
        o.bold = weight > 599;
        o.italic = italic;
        // A step's box follows its font size through fontSizeChange. No such rebuild happens here,
        // so the size is left alone to keep the two in proportion.
        if (o.kind != Kind::Step)
            o.fontSize = size;
    };
    change.reshape = [fit](Obj& o) {
        if ((o.kind == Kind::Callout || o.kind == Kind::Text) && fit)
            fit(o);
    };
    return change;
}

bool applyProperty(Document& e, ToolState& tools, PropsContext context, const ObjChange& change)
{
    // An empty change stops here, before an undo step is recorded or anyone is notified.
    if (!change.set)
        return false;
    DocChanges what;
    if (!e.selection.empty()) {
        // Must come before the first object changes, so that the undo step holds the old values.
        // One step covers the whole selection.
        pushUndo(e);
        for (int32_t i : e.selection) {
            // An index that no longer fits the list is skipped, and the other selected objects
            // still change.
            if (i < 0 || size_t(i) >= e.objects.size())
                continue;
            Obj& o = e.objects[size_t(i)];
            change.set(o);
            // Runs after set, because fitting the box needs the new font values.
            if (change.reshape)
                change.reshape(o);
            // The cache may have been made with the old values, such as mode or strength, so it is
            // dropped after any change.
            o.blurCache.reset();
        }
        what |= DocChange::Objects | DocChange::History;
    }
    // Gives the tool the same setting, so the bar keeps showing it once nothing is selected. Only
    // set runs, as a style has no box to fit. The image object has no context and so no style to
    // update.
    if (context)
        change.set(tools.style(*context));
    // The tool's style is not part of the document, but the bar shows it: a listener refreshes.
    notifyChanged(e, what ? what : DocChanges(DocChange::Selection));
    return true;
}

bool setPixelOption(PixelOptions& options, PropId id, int index)
{
    // Stores the position itself, and only when it is in range, so a rejected index leaves the
    // field as it was.
    const auto set = [index](int& field, int n) {
        if (!validIndex(index, n))
            return false;
        field = index;
        return true;
    };
    switch (id) {
    case PropId::Tolerance:
        if (!validIndex(index, int(kToleranceValues.size())))
            return false;
        // Unlike the options below, this stores the value rather than the position: position 3
        // becomes 15.
        options.tolerance = kToleranceValues[size_t(index)];
        return true;
    case PropId::Contiguous: options.contiguous = index != 0; return true;
    case PropId::EraseTo: return set(options.eraseTarget, 2);
    case PropId::Direction: return set(options.cutDirection, 3);
    case PropId::Edge: return set(options.cutEdge, 3);
    case PropId::SelectionShape:
        // The list shows the shapes in the enum's order.
        if (!validIndex(index, 3))
            return false;
        options.selectionShape = SelectionShape(index);
        return true;
    default: return false;
    }
}

bool setNextStepNumber(Document& e, ToolState& tools, int n)
{
    // Step numbers start at 1, and a smaller one is refused before anything is changed.
    if (n < 1)
        return false;
    Obj& stepStyle = tools.style(Tool::Step);
    if (e.selection.empty()) {
        // With nothing selected, n only becomes the number held in the step tool's style. No
        // object changes, so the document is not marked dirty.
        stepStyle.stepNumber = n;
        notifyChanged(e, DocChange::Selection);
        return true;
    }
    for (int32_t i : e.selection)
        if (i >= 0 && size_t(i) < e.objects.size() && e.objects[size_t(i)].kind == Kind::Step)
            e.objects[size_t(i)].stepNumber = n;
    // Computed after the loop, from the objects with their new numbers; any earlier it would still
    // see the old ones.
    stepStyle.stepNumber = nextStepNumber(e.objects);
    e.dirty = true;
    notifyChanged(e, DocChange::Objects | DocChange::History);
    return true;
}

void setEraserWidth(Document& e, ToolState& tools, int width)
{
    // The Width list also offers 0 and 1, and both end up as 2 here.
    tools.style(Tool::Erase).width = float(std::max(width, 2));
    // The width belongs to the tool, so nothing marks the document dirty; the notification is
    // there for the bar to refresh.
    notifyChanged(e, DocChange::Selection);
}

QString propsMessage(const Document& e, const ToolState& tools)
{
    const PropsContext context = propsContext(e, tools);
    // Has to come first, because both returns below dereference the context.
    if (!context)
        return QStringLiteral("Image object: drag to move, use the handles to resize.");
    if (!e.selection.empty())
        return QStringLiteral("Selected: %1.  Changes apply to the selection.").arg(QString::fromUtf8(toolInfo(*context).name));
    return QString::fromUtf8(toolInfo(*context).hint);
}

// ---- Layout ----

int controlHeight(ControlKind kind)
{
    switch (kind) {
    case K::Button:
    case K::Toggle:
    case K::ColourButton:
    case K::StylesButton:
        return 28;
    default:
        return 24;
    }
}

BarLayout layoutBar(const std::vector<BarItem>& items, int barWidth)
{
    BarLayout out;
    // Gives the top of something h pixels high, centred in its row. In a row of 46, a button 28
    // high starts 9 pixels down and a list 24 high starts 11 down.
    const auto centred = [](int row, int h) { return row * kBarRowHeight + (kBarRowHeight - h) / 2; };
    const bool narrow = barWidth < kNarrowBarWidth;

    // The right-hand buttons first: they bound the first row.
    int firstRowLimit = barWidth - 10;
    // Moves left as the buttons are placed. In a bar of 1000 that does not count as narrow, with
    // widths of 66 and 108, Upload starts at 924 and Search at 810, and the first row then ends at
    // 804.
    int right = barWidth - 10;
    for (PropId id : {PropId::Upload, PropId::Search}) {
        auto it = std::find_if(items.begin(), items.end(), [id](const BarItem& b) { return b.id == id; });
        // A button that is not in the list takes no room, so the first row can reach further
        // right.
        if (it == items.end())
            continue;
        // In a narrow bar Search gets 66 pixels instead of its own width, which leaves more of the
        // first row to the other controls.
        const int w = id == PropId::Search && narrow ? 66 : it->width;
        out.items.push_back({id, {}, QRect(right - w, centred(0, it->height), w, it->height)});
        right -= w + 6;
        firstRowLimit = right;
    }

    int x = 10, row = 0;
    auto newCapture = std::find_if(items.begin(), items.end(), [](const BarItem& b) { return b.id == PropId::NewCapture; });
    // Placed ahead of the loop, so it stands at the left of the first row wherever it comes in
    // `items`.
    if (newCapture != items.end()) {
        out.items.push_back({newCapture->id, {}, QRect(10, centred(0, newCapture->height), newCapture->width,
                                                       newCapture->height)});
        x = 10 + newCapture->width + 10;
    }
    for (const BarItem& b : items) {
        if (b.id == PropId::Search || b.id == PropId::Upload || b.id == PropId::NewCapture)
            continue;
        // Only the first row has to stop short of the right-hand buttons; later rows run to the
        // margin.
        const int limit = row == 0 ? firstRowLimit : barWidth - 10;
        // A label and its control wrap together. At x = 10 the row is still empty, so a control
        // too wide for it stays there, since moving it down would only leave an empty row behind.
        if (x + b.labelWidth + b.width > limit && x > 10) {
            ++row;
            x = 10;
        }
        PlacedItem p{b.id, {}, {}};
        if (b.labelWidth > 0) {
            // The label is 6 pixels narrower than the room it takes, which leaves the gap before
            // its control.
            p.label = QRect(x, centred(row, 24), b.labelWidth - 6, 24);
            x += b.labelWidth;
        }
        p.control = QRect(x, centred(row, b.height), b.width, b.height);
        x += b.width + 12;
        out.items.push_back(p);
    }
    // row counts from 0, so even an empty list of items takes one row.
    out.rows = row + 1;
    return out;
}

QString fontButtonText(const Obj& source)
{
    // Shows the family that resolveFontFamily returns rather than the stored name. The size is
    // cut, not rounded: 13.9 shows as 13.
    return resolveFontFamily(source.fontName) + QLatin1Char(' ') + QString::number(int(source.fontSize));
}

void useInstalledDefaultFont(ToolState& tools)
{
    // A default Obj supplies the name, so it follows the struct if the default there changes.
    const QString builtIn = Obj{}.fontName;
    const QString drawnIn = resolveFontFamily(builtIn);
    // Only styles still on the built-in name are switched; one that holds another font keeps it.
    for (Obj& style : tools.styles)
        if (style.fontName == builtIn)
            style.fontName = drawnIn;
}
