/*
 * Describes the editor's tools as constant data and answers two lookups on it: the tool for a key,
 * and the properties that an object kind has. Each row of the table ties a tool to its shortcut,
 * the object kind it draws, the class that handles it, its cursor, its hint and a bit mask of
 * properties. The rows of the drawing tools and propertiesOfKind use the same masks, so a tool and
 * the objects it draws offer the same settings. To change a setting for both, edit the mask.
 */
#include "editor/canvas/tools/ToolTable.h"

namespace {

// Shared by Arrow and Line, and the only set with Heads.
constexpr uint32_t kLineProps = Prop::StrokeColour | Prop::Width | Prop::Opacity | Prop::Shadow | Prop::Heads | Prop::Dash;
constexpr uint32_t kShapeProps = Prop::StrokeColour | Prop::FillColour | Prop::Width | Prop::Opacity | Prop::Shadow |
                                 Prop::ShapeStyle | Prop::Dash;
constexpr uint32_t kCalloutProps = Prop::StrokeColour | Prop::FillColour | Prop::TextColour | Prop::Width |
                                   Prop::Opacity | Prop::Shadow | Prop::ShapeStyle | Prop::Font;
// Has stroke and fill colours but no Width, unlike the Callout set.
constexpr uint32_t kTextProps = Prop::TextColour | Prop::StrokeColour | Prop::FillColour | Prop::Opacity |
                                Prop::Shadow | Prop::Font;
constexpr uint32_t kStepProps = Prop::StrokeColour | Prop::FillColour | Prop::TextColour | Prop::Width |
                                Prop::Opacity | Prop::Shadow | Prop::ShapeStyle | Prop::StepStyle | Prop::Font;
// No colour property at all: a stamp offers its picture, opacity and shadow.
constexpr uint32_t kStampProps = Prop::Stamp | Prop::Opacity | Prop::Shadow;
constexpr uint32_t kPenProps = Prop::StrokeColour | Prop::Width | Prop::Opacity | Prop::Shadow;
constexpr uint32_t kBlurProps = Prop::BlurMode | Prop::Strength | Prop::FillColour;
constexpr uint32_t kSpotlightProps = Prop::Opacity | Prop::ShapeStyle | Prop::StrokeColour | Prop::Width;
constexpr uint32_t kMagnifyProps = Prop::StrokeColour | Prop::Width | Prop::Shadow | Prop::ShapeStyle | Prop::LensZoom;
// No row of kTools uses this set. It is reached only through the default case of propertiesOfKind.
constexpr uint32_t kImageProps = Prop::StrokeColour | Prop::Width | Prop::Opacity | Prop::Shadow;

constexpr Qt::CursorShape kCross = Qt::CrossCursor;

} // namespace

// The fourth field is the object kind, or -1 for a tool that draws none; Highlight and Pen share
// Kind::Pen. The last field is the property mask, with 0 for none. Letters must be capitals,
// because toolForKey counts from 'A', and must differ, because it returns the first match. A row
// too many does not compile, but a missing one would leave a zeroed entry at the end, so
// kToolCount has to change together with the rows.
const std::array<ToolInfo, kToolCount> kTools{{
    {Tool::Move, "Move", 'V', -1, ToolClass::Move, Qt::ArrowCursor,
     "Select, move and resize objects. Drag on empty space to select several.", 0},
    {Tool::Arrow, "Arrow", 'A', int(Kind::Arrow), ToolClass::Draw, kCross,
     "Drag to draw an arrow. Drag the middle handle to curve it. Shift snaps to 45°.", kLineProps},
    {Tool::Line, "Line", 'L', int(Kind::Line), ToolClass::Draw, kCross,
     "Drag to draw a line. Shift snaps to 45°.", kLineProps},
    {Tool::Shape, "Shape", 'U', int(Kind::Shape), ToolClass::Draw, kCross,
     "Drag to draw a rectangle, rounded rectangle or ellipse. Shift draws a square/circle.", kShapeProps},
    {Tool::Callout, "Callout", 'C', int(Kind::Callout), ToolClass::Draw, kCross,
     "Drag to draw a callout, then type. Drag the tail handle to point it.", kCalloutProps},
    {Tool::Text, "Text", 'T', int(Kind::Text), ToolClass::Draw, Qt::IBeamCursor,
     "Click or drag to add text. Double-click text to edit it.", kTextProps},
    {Tool::Step, "Step", 'S', int(Kind::Step), ToolClass::Draw, kCross,
     "Click to place numbered step markers; numbering continues automatically.", kStepProps},
    {Tool::Stamp, "Stamp", 'K', int(Kind::Stamp), ToolClass::Draw, kCross,
     "Click to place a stamp (check, cross, warning, pointer...).", kStampProps},
    {Tool::Highlight, "Highlight", 'H', int(Kind::Pen), ToolClass::Draw, kCross,
     "Drag to highlight. Shift draws a straight highlight.", kPenProps},
    {Tool::Pen, "Pen", 'P', int(Kind::Pen), ToolClass::Draw, kCross, "Draw freehand.", kPenProps},
    {Tool::Blur, "Blur", 'B', int(Kind::Blur), ToolClass::Draw, kCross,
     "Drag over sensitive info to pixelate, blur or redact it.", kBlurProps},
    {Tool::Spotlight, "Spotlight", 'G', int(Kind::Spotlight), ToolClass::Draw, kCross,
     "Drag to spotlight an area and dim everything else.", kSpotlightProps},
    {Tool::Magnify, "Magnify", 'M', int(Kind::Magnify), ToolClass::Draw, kCross,
     "Drag to add a magnifying lens over part of the image.", kMagnifyProps},
    {Tool::Fill, "Fill", 'F', -1, ToolClass::Fill, Qt::PointingHandCursor,
     "Click to fill an area of similar colour.", Prop::FillColour | Prop::Tolerance | Prop::Contiguous},
    {Tool::Erase, "Erase", 'E', -1, ToolClass::Erase, kCross, "Drag to erase pixels from the image.",
     Prop::Width | Prop::EraseTarget},
    {Tool::Selection, "Selection", 'R', -1, ToolClass::Select, kCross,
     "Select part of the image, then drag to move it, Delete to clear, or crop to it.", Prop::SelectionShape},
    {Tool::Wand, "Wand", 'W', -1, ToolClass::Wand, Qt::PointingHandCursor,
     "Click to select similar colours. Shift adds, Alt subtracts.", Prop::Tolerance | Prop::Contiguous},
    {Tool::Crop, "Crop", 'O', -1, ToolClass::Crop, kCross,
     "Drag a crop area, adjust the handles, then press Enter.", 0},
    {Tool::CutOut, "Cut Out", 'X', -1, ToolClass::CutOut, kCross,
     "Drag across a strip to remove it and join the remaining image.", Prop::CutDirection | Prop::CutEdge},
    {Tool::Eyedropper, "Eyedropper", 'I', -1, ToolClass::Pick, Qt::PointingHandCursor,
     "Click to pick a colour (copied as hex and added to recent colours).", 0},
}};

// Looks at the key alone, so telling a plain letter from a shortcut with modifiers is up to the
// caller.
std::optional<Tool> toolForKey(int qtKey)
{
    // Qt numbers its letter keys in alphabetical order, so the distance from 'A' carries over: 'L'
    // is 11 letters on and matches Qt::Key_A + 11, which is Qt::Key_L.
    for (const ToolInfo& t : kTools)
        if (qtKey == int(Qt::Key_A) + (t.key - 'A'))
            return t.id;
    // Reached for a letter that no tool uses, such as D, and for keys that are not letters.
    return std::nullopt;
}

// Goes by the kind of an object, not by the tool that drew it, so a stroke made with Highlight and
// one made with Pen get the same properties.
uint32_t propertiesOfKind(Kind kind)
{
    switch (kind) {
    case Kind::Arrow:
    case Kind::Line: return kLineProps;
    case Kind::Shape: return kShapeProps;
    case Kind::Callout: return kCalloutProps;
    case Kind::Text: return kTextProps;
    case Kind::Step: return kStepProps;
    case Kind::Stamp: return kStampProps;
    case Kind::Pen: return kPenProps;
    case Kind::Blur: return kBlurProps;
    case Kind::Spotlight: return kSpotlightProps;
    case Kind::Magnify: return kMagnifyProps;
    // Catches every kind without a case above. A newly added kind lands here too, and because of
    // the default the compiler gives no hint that its own case is still to be written.
    default: return kImageProps;
    }
}
