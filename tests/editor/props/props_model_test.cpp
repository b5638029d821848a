// The properties bar's rules without widgets: which controls each context shows and how they are
// labelled, changes applied to a mixed selection and to the tool's style (with one undo record),
// the "Next" renumbering, font size and font changes, list values that do not match an entry, and
// the row layout.
#include "editor/canvas/ToolsFixture.h"
#include "editor/canvas/tools/ToolTable.h"
#include "editor/props/PropsModel.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using toolsfixture::Doc;
using P = PropId;

// Every object-property and pixel-option control (not "Styles ▾" or the buttons that are always
// there), for checking that a context shows exactly its row.
const std::vector<PropId> kContextControls{P::Outline, P::Fill, P::TextColour, P::Width, P::Opacity, P::Shadow, P::Shape,
                                        P::StartHead, P::EndHead, P::Tapered, P::Dash, P::Font, P::FontSize, P::Bold,
                                        P::Italic, P::StepStyle, P::Next, P::Stamp, P::BlurMode, P::Strength, P::Zoom,
                                        P::Tolerance, P::Contiguous, P::EraseTo, P::Direction, P::Edge,
                                        P::SelectionShape, P::ApplyCrop, P::CancelCrop, P::CropToSelection, P::Copy,
                                        P::Delete, P::Invert};

// A context as messages show it: the tool's number, -1 for an image object.
int numberOf(PropsContext context) { return context ? toolNumber(*context) : -1; }

// Each row's controls are collected by asking controlShown about the whole of kContextControls, so
// a missing control and an extra one both fail. A control left out of that list is not noticed
// here, so a new context-dependent one has to be added to it as well as to the rows.
TEST(PropsModel, ControlsShownPerContext)
{
    // The two flags go straight to controlShown, so no document, selection or crop has to be set
    // up.
    struct Case {
        PropsContext context;
        bool imageSelection;
        bool cropPending;
        std::set<PropId> shown;
    };
    // A tool whose row depends on a flag appears once with it off and once with it on: Selection
    // and Wand for an image selection, Crop for a pending crop.
    const std::vector<Case> cases{
        {Tool::Move, false, false, {}},
        {Tool::Arrow, false, false, {P::Outline, P::Width, P::StartHead, P::EndHead, P::Tapered, P::Dash, P::Opacity, P::Shadow}},
        {Tool::Line, false, false, {P::Outline, P::Width, P::StartHead, P::EndHead, P::Dash, P::Opacity, P::Shadow}},
        {Tool::Shape, false, false, {P::Outline, P::Fill, P::Width, P::Shape, P::Dash, P::Opacity, P::Shadow}},
        {Tool::Callout, false, false, {P::Outline, P::Fill, P::TextColour, P::Width, P::Shape, P::Font, P::FontSize,
                                       P::Bold, P::Italic, P::Opacity, P::Shadow}},
        {Tool::Text, false, false, {P::Outline, P::Fill, P::TextColour, P::Width, P::Font, P::FontSize, P::Bold,
                                    P::Italic, P::Opacity, P::Shadow}},
        {Tool::Step, false, false, {P::Outline, P::Fill, P::TextColour, P::Width, P::Shape, P::FontSize, P::StepStyle,
                                    P::Next, P::Opacity, P::Shadow}},
        {Tool::Stamp, false, false, {P::Stamp, P::Opacity}},
        {Tool::Highlight, false, false, {P::Outline, P::Width, P::Opacity}},
        {Tool::Pen, false, false, {P::Outline, P::Width, P::Opacity, P::Shadow}},
        {Tool::Blur, false, false, {P::Fill, P::BlurMode, P::Strength}},
        {Tool::Spotlight, false, false, {P::Outline, P::Width, P::Shape, P::Opacity}},
        {Tool::Magnify, false, false, {P::Outline, P::Width, P::Shape, P::Zoom, P::Shadow}},
        {Tool::Fill, false, false, {P::Fill, P::Tolerance}},
        {Tool::Erase, false, false, {P::Width, P::EraseTo}},
        {Tool::Selection, false, false, {P::SelectionShape}},
        {Tool::Selection, true, false, {P::SelectionShape, P::CropToSelection, P::Copy, P::Delete, P::Invert}},
        {Tool::Wand, false, false, {P::Tolerance, P::Contiguous}},
        {Tool::Wand, true, false, {P::Tolerance, P::Contiguous, P::CropToSelection, P::Copy, P::Delete, P::Invert}},
        {Tool::Crop, false, false, {}},
        {Tool::Crop, false, true, {P::ApplyCrop, P::CancelCrop}},
        {Tool::CutOut, false, false, {P::Direction, P::Edge}},
        {Tool::Eyedropper, false, false, {}},
        {std::nullopt, false, false, {P::Outline, P::Width, P::Opacity, P::Shadow}},
        // An image selection or a pending crop adds nothing to other contexts.
        {Tool::Arrow, true, true, {P::Outline, P::Width, P::StartHead, P::EndHead, P::Tapered, P::Dash, P::Opacity, P::Shadow}},
    };
    for (const Case& c : cases) {
        std::set<PropId> shown;
        for (PropId id : kContextControls)
            if (controlShown(id, c.context, c.imageSelection, c.cropPending))
                shown.insert(id);
        EXPECT_EQ(shown, c.shown) << "context " << numberOf(c.context) << " selection " << c.imageSelection << " crop " << c.cropPending;
        // This range test depends on the order of the Tool enumerators from Arrow to Magnify. An
        // empty context compares less than any tool, so an image object fails the first half and
        // is expected to have no Styles control.
        EXPECT_EQ(controlShown(P::Styles, c.context, false, false), c.context >= Tool::Arrow && c.context <= Tool::Magnify) << numberOf(c.context);
        // Asked with the row's own flags, so a selection or a pending crop must not hide these
        // three either.
        for (PropId always : {P::NewCapture, P::Search, P::Upload})
            EXPECT_TRUE(controlShown(always, c.context, c.imageSelection, c.cropPending));
    }
}

TEST(PropsModel, LabelsFollowTheContext)
{
    struct Case {
        PropId id;
        PropsContext context;
        const char* label;
    };
    const Case cases[] = {
        {P::Outline, Tool::Arrow, "Color"},     {P::Outline, Tool::Pen, "Color"},
        {P::Outline, Tool::Highlight, "Color"}, {P::Outline, Tool::Spotlight, "Border"},
        {P::Outline, std::nullopt, "Border"},             {P::Outline, Tool::Shape, "Outline"},
        {P::Fill, Tool::Text, "Back"},          {P::Fill, Tool::Blur, "Redact"},
        {P::Fill, Tool::Fill, "Fill"},          {P::Opacity, Tool::Spotlight, "Dim"},
        {P::Opacity, Tool::Arrow, "Opacity"},   {P::FontSize, Tool::Step, "Size"},
        {P::FontSize, Tool::Callout, "Font size"}, {P::SelectionShape, Tool::Selection, "Shape"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controlLabel(c.id, c.context), QString::fromUtf8(c.label)) << propNumber(c.id) << " in " << numberOf(c.context);
    // The same control has two entries for Step and three for Shape, so an entry index means
    // nothing without its context. Code that reads or writes the shape list must pass the same
    // context for both.
    EXPECT_EQ(listEntries(P::Shape, Tool::Step), QStringList({"Rounded square", "Circle"}));
    EXPECT_EQ(listEntries(P::Shape, Tool::Shape).size(), 3);
}

TEST(PropsModel, ContextFromTheFirstSelectedObject)
{
    Doc doc;
    Document& e = doc.d();
    ToolState& tools = doc.ts;
    // Blur stays the active tool throughout, and no object below maps to it, so a context taken
    // from the tool instead of the selection would show up as Blur.
    tools.tool = Tool::Blur;
    EXPECT_EQ(propsContext(e, tools), Tool::Blur);
    struct Case {
        Kind kind;
        // A Pen object belongs to two tools: with this at 1 it takes the Highlight context, with 0
        // the Pen context.
        int highlighter;
        PropsContext context;
    };
    const Case cases[] = {{Kind::Arrow, 0, Tool::Arrow}, {Kind::Pen, 1, Tool::Highlight}, {Kind::Pen, 0, Tool::Pen},
                          {Kind::Magnify, 0, Tool::Magnify}, {Kind::Image, 0, std::nullopt}};
    for (const Case& c : cases) {
        Obj o;
        o.kind = c.kind;
        o.highlighter = c.highlighter;
        // Marks the object, so that a width of 7 from styleSource proves the values were read from
        // it and not from the tool's style.
        o.width = 7;
        e.objects = {Obj{}, o};
        // The object under test is second in the document but first in the selection. Selection
        // order decides the context, not the order of the objects.
        e.selection = {1, 0};
        EXPECT_EQ(propsContext(e, tools), c.context) << kindName(c.kind);
        EXPECT_EQ(styleSource(e, tools).width, 7.0f);
    }
    e.selection.clear();
    // Compares addresses: with nothing selected the result must be the tool's own style, not a
    // copy that merely has equal values.
    EXPECT_EQ(&styleSource(e, tools), &tools.style(Tool::Blur));
}

// With a red arrow and a shape selected, the arrow decides the context: a width goes to both
// objects in one undo record and to the Arrow tool's style, so the next arrow drawn has it too.
TEST(PropsModel, ChangeReachesSelectionAndToolStyle)
{
    Doc doc;
    Document& e = doc.d();
    ToolState& tools = doc.ts;
    doc.drag({20, 20}, {120, 80});                      // an arrow with the Arrow tool
    ASSERT_EQ(e.objects.size(), 1u);
    doc.addBox(Kind::Shape, QRectF(150, 150, 60, 40));
    // The arrow comes first, which makes Arrow the context and so decides whose tool style
    // receives the change.
    e.selection = {0, 1};
    // Taken after both objects exist, so records made while setting up do not count towards the
    // one expected for the width.
    const size_t undoBefore = e.undoStack.size();
    const float shapeStyleWidth = tools.style(Tool::Shape).width;

    const PropsContext context = propsContext(e, tools);
    ASSERT_EQ(context, Tool::Arrow);
    // listChange takes a list index, not a width, so the position of 12 is looked up instead of
    // being written as a number that would go stale when the list changes.
    const int entry12 = int(std::find(kWidthValues.begin(), kWidthValues.end(), 12) - kWidthValues.begin());
    ASSERT_TRUE(applyProperty(e, tools, context, listChange(P::Width, context, entry12)));
    EXPECT_EQ(e.objects[0].width, 12.0f);
    EXPECT_EQ(e.objects[1].width, 12.0f);
    EXPECT_EQ(e.undoStack.size(), undoBefore + 1);
    EXPECT_EQ(tools.style(Tool::Arrow).width, 12.0f);
    // A shape was changed too, but the style update follows the context and not the kinds in the
    // selection, so the Shape tool keeps its width.
    EXPECT_EQ(tools.style(Tool::Shape).width, shapeStyleWidth);

    // With the selection empty and the drag starting outside both objects, the drag draws a third
    // object, whose width can then come from nothing but the Arrow style.
    e.selection.clear();
    doc.drag({20, 200}, {200, 260});
    ASSERT_EQ(e.objects.size(), 3u);
    EXPECT_EQ(e.objects[2].kind, Kind::Arrow);
    EXPECT_EQ(e.objects[2].width, 12.0f);

    // One undo brings both objects back.
    undo(e);   // the new arrow
    // Records come off newest first, so the drawn arrow has to be undone before the width change
    // is reached.
    undo(e);   // the width
    ASSERT_EQ(e.objects.size(), 2u);
    // The two widths differed before the change, 6 and 4, so the single record must hold a
    // separate old value for each object.
    EXPECT_EQ(e.objects[0].width, 6.0f);
    EXPECT_EQ(e.objects[1].width, 4.0f);
}

TEST(PropsModel, NothingSelectedChangesOnlyTheToolStyle)
{
    Doc doc;
    Document& e = doc.d();
    ToolState& tools = doc.ts;
    tools.tool = Tool::Stamp;
    ASSERT_TRUE(applyProperty(e, tools, propsContext(e, tools), listChange(P::Stamp, Tool::Stamp, 5)));
    EXPECT_EQ(tools.style(Tool::Stamp).stamp, 5);
    // The change went to the tool's style and left the document alone, so there is nothing to undo
    // or to save.
    EXPECT_TRUE(e.undoStack.empty());
    EXPECT_FALSE(e.dirty);
    // Out-of-range entries and non-property controls change nothing.
    EXPECT_FALSE(applyProperty(e, tools, Tool::Stamp, listChange(P::Stamp, Tool::Stamp, 16)));
    // Tolerance belongs to PixelOptions and not to an object, so applyProperty refuses it even
    // though entry 1 itself is a valid choice; setPixelOption is the way to set it.
    EXPECT_FALSE(applyProperty(e, tools, Tool::Stamp, listChange(P::Tolerance, Tool::Stamp, 1)));
}

TEST(PropsModel, StepShapeListMapsToItsOwnValues)
{
    Obj step;
    step.kind = Kind::Step;
    // Four stored values fold into two entries: 0 is the rounded square, and 1, 2 and 3 all show
    // as the circle. The first pair spells out its type because the loop deduces the element type
    // from it.
    for (auto [shapeStyle, index] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 1}}) {
        step.shapeStyle = shapeStyle;
        EXPECT_EQ(listIndex(P::Shape, Tool::Step, step, {}), index) << shapeStyle;
    }
    Obj o;
    // Writing is not the reverse of reading: the circle entry stores 2, so choosing it for a step
    // that holds 1 or 3 changes the stored value although the list looks the same.
    listChange(P::Shape, Tool::Step, 1).set(o);
    EXPECT_EQ(o.shapeStyle, 2);
    listChange(P::Shape, Tool::Step, 0).set(o);
    EXPECT_EQ(o.shapeStyle, 0);
    // The same entry 1 stores 1 in the Shape context, where the step's mapping does not apply.
    listChange(P::Shape, Tool::Shape, 1).set(o);
    EXPECT_EQ(o.shapeStyle, 1);
}

TEST(PropsModel, ListsShowTheNearestEntry)
{
    Obj o;
    PixelOptions options;
    struct Case {
        PropId id;
        // Takes both objects because tolerance is kept in PixelOptions while the other values are
        // kept in Obj.
        std::function<void(Obj&, PixelOptions&)> set;
        QString shown;
    };
    // Opacity entries run down from 100% in tens, so 0.45 gives (1 - 0.45) * 10 = 5.5, rounded to
    // entry 6, which is 40%. Values beyond either end take the end entry: 1.7 shows 100% and 0
    // shows 10%. A width of 7.2 is 0.8 from 8 and shows as that.
    const std::vector<Case> cases{
        {P::Opacity, [](Obj& x, PixelOptions&) { x.opacity = 0.45f; }, "40%"},   // round(5.5) = 6
        {P::Opacity, [](Obj& x, PixelOptions&) { x.opacity = 1.7f; }, "100%"},
        {P::Opacity, [](Obj& x, PixelOptions&) { x.opacity = 0.0f; }, "10%"},
        {P::Width, [](Obj& x, PixelOptions&) { x.width = 7.2f; }, "8 px"},
        {P::Width, [](Obj& x, PixelOptions&) { x.width = 500; }, "60 px"},
        {P::FontSize, [](Obj& x, PixelOptions&) { x.fontSize = 26; }, "24"},      // the first of two as near
        {P::Strength, [](Obj& x, PixelOptions&) { x.strength = 64; }, "40"},
        {P::Zoom, [](Obj& x, PixelOptions&) { x.zoom = 2.2f; }, "2\u00D7"},
        {P::Tolerance, [](Obj&, PixelOptions& p) { p.tolerance = 33; }, "30%"},
    };
    for (const Case& c : cases) {
        Obj x = o;
        PixelOptions p = options;
        c.set(x, p);
        // Arrow is passed for every case, including controls its row does not show, such as font
        // size and strength: the lookup does not depend on the control being visible.
        const int index = listIndex(c.id, Tool::Arrow, x, p);
        // Stops before a -1 is used as an index. For an index past the end, value() returns an
        // empty string, which fails the comparison below without reading out of bounds.
        ASSERT_GE(index, 0) << propNumber(c.id);
        EXPECT_EQ(listEntries(c.id, Tool::Arrow).value(index), c.shown) << propNumber(c.id);
    }
    // A value with no entry shows none rather than a wrong one.
    o.dash = 7;
    // Dash is matched exactly, unlike the numeric lists above: its values are separate styles, so
    // there is no meaningful nearest one.
    EXPECT_EQ(listIndex(P::Dash, Tool::Line, o, options), -1);
    // Showing an entry never changes the value; choosing one does.
    o.opacity = 0.45f;
    // Entry 6 stands for 1 - 6 * 0.1 = 0.4. The object held 0.45 while the list showed 40%, and it
    // is the choice that replaces it.
    listChange(P::Opacity, Tool::Highlight, 6).set(o);
    EXPECT_FLOAT_EQ(o.opacity, 0.4f);
}

// Typing 5 with two steps selected renumbers both and the Step tool continues at 6, without an
// undo record; with nothing selected only the tool's number changes.
TEST(PropsModel, NextRenumbersSelectedSteps)
{
    Doc doc;
    Document& e = doc.d();
    ToolState& tools = doc.ts;
    for (int i = 0; i < 3; ++i) {
        doc.addBox(Kind::Step, QRectF(20 + 50 * i, 20, 38, 38));
        e.objects.back().stepNumber = i + 1;
    }
    e.objects.push_back(Obj{});   // a shape among them keeps its number
    // Leaves out the third step, at index 2, and takes in the shape at index 3, so both an
    // unselected step and a selected object of another kind are covered.
    e.selection = {0, 1, 3};
    EXPECT_TRUE(setNextStepNumber(e, tools, 5));
    EXPECT_EQ(e.objects[0].stepNumber, 5);
    // Both steps get the typed number itself; they are not counted up as 5 and 6. The tool then
    // continues one past it.
    EXPECT_EQ(e.objects[1].stepNumber, 5);
    EXPECT_EQ(e.objects[2].stepNumber, 3);
    EXPECT_EQ(e.objects[3].stepNumber, 1);
    EXPECT_EQ(tools.style(Tool::Step).stepNumber, 6);
    EXPECT_TRUE(e.undoStack.empty());
    // The document is marked as changed although no undo record exists, so an empty undo stack
    // does not mean there is nothing to save.
    EXPECT_TRUE(e.dirty);

    // Zero is refused.
    EXPECT_FALSE(setNextStepNumber(e, tools, 0));
    e.selection.clear();
    EXPECT_TRUE(setNextStepNumber(e, tools, 2));
    // No step has used the number 2, so the tool takes it as it is and not one higher.
    EXPECT_EQ(tools.style(Tool::Step).stepNumber, 2);
    EXPECT_EQ(e.objects[0].stepNumber, 5);
}

TEST(PropsModel, FontSizeReshapesStepsAndFitsTexts)
{
    Doc doc;
    Document& e = doc.d();
    ToolState& tools = doc.ts;
    doc.addBox(Kind::Step, QRectF(100, 100, 40, 40));          // centre (120, 120)
    doc.addBox(Kind::Text, QRectF(10, 200, 300, 20));
    e.objects[1].text = QStringLiteral("Two\nlines");
    // The step comes first, so the context is Step and it is the Step tool's style that takes the
    // size.
    e.selection = {0, 1};
    std::vector<Kind> fitted;
    // Notes the kind of each object passed in and then does the real fitting, so the test can
    // check both who was fitted and the resulting box.
    const auto fit = [&](Obj& o) {
        fitted.push_back(o.kind);
        fitTextBox(o);
    };
    // One change acts differently by kind: the step's box grows from 40 to 64 about its centre,
    // now spanning 88 to 152, while the text is handed to the callback.
    ASSERT_TRUE(applyProperty(e, tools, propsContext(e, tools), fontSizeChange(40, fit)));
    const Obj& step = e.objects[0];
    EXPECT_FLOAT_EQ(step.x2 - step.x1, 64);
    EXPECT_FLOAT_EQ(step.y2 - step.y1, 64);
    EXPECT_FLOAT_EQ((step.x1 + step.x2) / 2, 120);
    EXPECT_FLOAT_EQ((step.y1 + step.y2) / 2, 120);
    // Exactly one entry means that neither the step nor the tool's style was passed to the
    // callback.
    EXPECT_EQ(fitted, std::vector<Kind>{Kind::Text});
    EXPECT_GT(e.objects[1].y2 - e.objects[1].y1, 80) << "two lines at 40 px need more than 20";
    EXPECT_EQ(e.objects[1].fontSize, 40.0f);
    // The Step tool's style took the size but has no box to reshape.
    EXPECT_EQ(tools.style(Tool::Step).fontSize, 40.0f);
    // A zero box grown to 64 about its centre would start at -32, so a 0 here shows the style was
    // left unshaped.
    EXPECT_EQ(tools.style(Tool::Step).x1, 0.0f);
}

TEST(PropsModel, FontDialogChoice)
{
    Obj text;
    text.kind = Kind::Text;
    Obj step;
    step.kind = Kind::Step;
    step.fontSize = 24;
    struct Case {
        int height, weight;
        bool bold;
        float size;
    };
    // The size is the height without its sign, and at least 6: -30 gives 30 and 3 gives 6. Bold
    // begins at weight 600, so 599 stays regular.
    for (const Case& c : {Case{-30, 600, true, 30}, Case{18, 599, false, 18}, Case{3, 400, false, 6}}) {
        Obj t = text, s = step;
        // An empty callback is passed, so the change must work with no fitting function. It is
        // built once and applied to both objects, and each object's kind decides whether the size
        // is taken.
        const ObjChange change = fontChange(QStringLiteral("DejaVu Serif"), c.height, c.weight, true, {});
        change.set(t);
        change.set(s);
        EXPECT_EQ(t.fontName, QStringLiteral("DejaVu Serif"));
        EXPECT_EQ(t.bold, c.bold) << c.weight;
        EXPECT_TRUE(t.italic);
        EXPECT_EQ(t.fontSize, c.size) << c.height;
        EXPECT_EQ(s.fontSize, 24.0f) << "a step keeps its size";
    }
}

TEST(PropsModel, PixelOptionsAndEraser)
{
    Doc doc;
    PixelOptions o;
    // The second argument is a list entry and not the value: entry 5 is a tolerance of 30.
    EXPECT_TRUE(setPixelOption(o, P::Tolerance, 5));
    EXPECT_EQ(o.tolerance, 30);
    EXPECT_TRUE(setPixelOption(o, P::Contiguous, 0));
    EXPECT_FALSE(o.contiguous);
    EXPECT_TRUE(setPixelOption(o, P::Edge, 2));
    EXPECT_EQ(o.cutEdge, 2);
    // There is no entry 3 for the direction, so the call returns false and the stored direction is
    // left as it was.
    EXPECT_FALSE(setPixelOption(o, P::Direction, 3));
    EXPECT_EQ(o.cutDirection, 0);
    // Width is an object property, so setPixelOption refuses it, the counterpart of applyProperty
    // refusing Tolerance.
    EXPECT_FALSE(setPixelOption(o, P::Width, 1));

    // A width of 0 is raised to 2. The eraser's width is kept in the tool's style, so no undo
    // record is made.
    setEraserWidth(doc.d(), doc.ts, 0);
    EXPECT_EQ(doc.ts.style(Tool::Erase).width, 2.0f);
    EXPECT_TRUE(doc.d().undoStack.empty());
}

TEST(PropsModel, StatusMessage)
{
    Doc doc;
    Document& e = doc.d();
    ToolState& tools = doc.ts;
    tools.tool = Tool::Wand;
    EXPECT_EQ(propsMessage(e, tools), QString::fromUtf8(toolInfo(Tool::Wand).hint));
    doc.addBox(Kind::Callout, QRectF(0, 0, 50, 50));
    e.selection = {0};
    EXPECT_EQ(propsMessage(e, tools), QStringLiteral("Selected: Callout.  Changes apply to the selection."));
    // The kind is switched in place with the object still selected, which shows that an image gets
    // its own message instead of the general one for a selection.
    e.objects[0].kind = Kind::Image;
    EXPECT_EQ(propsMessage(e, tools), QStringLiteral("Image object: drag to move, use the handles to resize."));
}

// The visible controls of a context as the bar lays them out, labels 40 wide.
std::vector<BarItem> itemsFor(PropsContext context)
{
    std::vector<BarItem> items;
    // The order of kPropControls becomes the order along the bar. Both flags are true, so a
    // context is laid out with the most controls it can have. A control with an empty label gets a
    // label width of 0.
    for (const PropControl& c : kPropControls)
        if (controlShown(c.id, context, true, true))
            items.push_back({c.id, *c.label ? 40 : 0, c.width, controlHeight(c.kind)});
    return items;
}

TEST(PropsModel, LayoutRows)
{
    struct Case {
        PropsContext context;
        int width;
        int rows;
    };
    // Callout: the last control (Shadow) ends at 1266, so one row needs 1266 + 196 for the
    // right-hand buttons; at 1200 "B" (1000–1028) no longer fits before them.
    const Case cases[] = {
        {Tool::Callout, 1500, 1}, {Tool::Callout, 1400, 2}, {Tool::Callout, 1200, 2}, {Tool::Callout, 700, 3},
        {Tool::Callout, 300, 6},  {Tool::Move, 560, 1},     {Tool::Arrow, 1280, 1},   {Tool::Step, 560, 3},
    };
    for (const Case& c : cases) {
        // For Callout, 1266 + 196 = 1462 is the narrowest single row, so 1500 gives one row and
        // 1400 gives two.
        const std::vector<BarItem> items = itemsFor(c.context);
        const BarLayout layout = layoutBar(items, c.width);
        EXPECT_EQ(layout.rows, c.rows) << "context " << numberOf(c.context) << " at " << c.width;
        ASSERT_EQ(layout.items.size(), items.size());

        // Both start as null rectangles, whose right() is -1, so a button missing from the layout
        // fails the position checks below.
        QRect search, upload;
        for (const PlacedItem& p : layout.items) {
            if (p.id == P::Search)
                search = p.control;
            if (p.id == P::Upload)
                upload = p.control;
        }
        // QRect::right() is the last pixel inside the rectangle, hence the + 1. Upload ends 10
        // from the bar's edge and Search ends 6 before Upload, whatever the number of rows.
        EXPECT_EQ(upload.right() + 1, c.width - 10);
        EXPECT_EQ(search.right() + 1, upload.left() - 6);
        // The search box narrows below 560; at exactly 560 it still has its full width.
        EXPECT_EQ(search.width(), c.width < 560 ? 66 : 108);
        for (const PlacedItem& p : layout.items) {
            // Integer division gives the row, and what remains of the top must centre the control
            // in that row, so controls of different heights share a middle line.
            const int row = p.control.top() / kBarRowHeight;
            EXPECT_EQ(p.control.top() - row * kBarRowHeight, (kBarRowHeight - p.control.height()) / 2) << propNumber(p.id);
            if (p.id == P::NewCapture)
                EXPECT_EQ(p.control.topLeft(), QPoint(10, 9));
            // Nothing overlaps anything else, labels included.
            for (const PlacedItem& q : layout.items) {
                // Both loops walk the same vector, so an equal address means the same item. Every
                // pair is visited in both orders, which the label check needs because it compares
                // one item's control with the other's label.
                if (&p == &q)
                    continue;
                EXPECT_FALSE(p.control.intersects(q.control)) << propNumber(p.id) << " and " << propNumber(q.id) << " at " << c.width;
                if (!q.label.isEmpty())
                    EXPECT_FALSE(p.control.intersects(q.label)) << propNumber(p.id) << " and label of " << propNumber(q.id);
            }
            // Controls past the first on a row stay inside the bar.
            if (p.control.left() > 10 && c.width >= 560)
                EXPECT_LE(p.control.right(), c.width - 10) << propNumber(p.id);
        }
    }
}

} // namespace
