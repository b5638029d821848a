// The tools without a window: drawing each kind, handles, moving, Shift constraints, in-place text,
// crop, wand, lifting a selection, undo across pixel and object edits, and the keys.
#include "ToolsFixture.h"

#include "editor/canvas/tools/Commands.h"
#include "editor/window/EditorCommands.h"
#include "editor/model/Geometry.h"
#include "editor/render/Selection.h"

#include "common/Clipboard.h"
#include "editor/model/Limits.h"
#include "editor/project/Project.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineF>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <functional>

#include <sys/stat.h>

using namespace toolsfixture;

namespace {

// Draws with each tool numbered from Arrow to Magnify and checks what the fixture's drag leaves
// behind: one object of the tool's kind, selected, with an undo record taken before it existed.
TEST(Tools, EachObjectToolDrawsItsKind)
{
    // Walking the numbers relies on toolNumber and the cast back to Tool agreeing, and on the
    // object tools forming one unbroken range. A new Doc per tool keeps the object under test at
    // index 0.
    for (int number = toolNumber(Tool::Arrow); number <= toolNumber(Tool::Magnify); ++number) {
        const Tool tool = Tool(number);
        Doc doc;
        doc.t().setTool(tool);
        doc.drag({50, 60}, {170, 140});
        SCOPED_TRACE(toolInfo(tool).name);
        // Callout and Text open their edit control; committing the untouched text keeps the box
        // (an empty callout stays; an empty text goes, see the text test).
        if (tool == Tool::Text)
            doc.typed = QStringLiteral("x");
        // Called for tools without an edit control too, where it has to leave the object alone.
        // For Text the typed "x" matters, because committing an empty text would delete the object
        // before the size check below.
        doc.t().commitTextEdit();
        ASSERT_EQ(doc.d().objects.size(), 1u);
        const Obj& o = doc.d().objects[0];
        EXPECT_EQ(int(o.kind), kindOfTool(tool));
        EXPECT_EQ(doc.d().selection, std::vector<int32_t>{0});
        // At least one rather than exactly one: a committed text adds a second record after the
        // one for creation, as InPlaceTextCommitCancelAndUndo counts.
        EXPECT_GE(doc.d().undoStack.size(), 1u);
        EXPECT_TRUE(doc.d().undoStack.front().objects.empty()) << "recorded before the object existed";
        // The drag spans 120 across and 80 down. A square kind takes the larger side, so its box
        // ends at (170, 180), below the release point, while the other boxes and lines end exactly
        // at (170, 140). Text is left out of the end point check.
        if (o.kind == Kind::Pen)
            EXPECT_GE(o.points.size(), 3u);
        else if (tool == Tool::Step || tool == Tool::Stamp)
            EXPECT_EQ(boxOf(o), QRectF(50, 60, 120, 120)) << "kept square";
        else if (tool != Tool::Text)
            EXPECT_EQ(QPointF(o.x2, o.y2), QPointF(170, 140));
    }
}

// A press and release on the same point either discards the new object or gives it a default size
// centred on the click, depending on the tool.
TEST(Tools, ClicksGiveDefaultSizesOrNothing)
{
    struct Case {
        Tool tool;
        size_t objects;
        QRectF box;   // expected box (ignored when empty)
    };
    // The boxes are centred on the click at (200, 150). Spotlight is 240 × 160, so it starts at
    // (200 - 120, 150 - 80) = (80, 70). The callout's height scales with its font size, 90 × 20 /
    // 22, about 81.8, so its top lies near 109.1.
    const Case cases[] = {
        {Tool::Arrow, 0, {}},
        {Tool::Shape, 0, {}},
        {Tool::Blur, 0, {}},
        {Tool::Step, 1, QRectF(200 - 19.2, 150 - 19.2, 38.4, 38.4)},
        {Tool::Spotlight, 1, QRectF(80, 70, 240, 160)},
        {Tool::Magnify, 1, QRectF(120, 70, 160, 160)},
        {Tool::Stamp, 1, QRectF(176, 126, 48, 48)},
        {Tool::Callout, 1, QRectF(200 - 100, 150 - 45 * 20.0 / 22, 200, 90 * 20.0 / 22)},
    };
    for (const Case& c : cases) {
        Doc doc;
        doc.t().setTool(c.tool);
        doc.click({200, 150});
        doc.t().commitTextEdit();
        SCOPED_TRACE(toolInfo(c.tool).name);
        ASSERT_EQ(doc.d().objects.size(), c.objects);
        // A discarded click must look as if it never happened: the record taken for the creation
        // goes too, the document does not become dirty, and the selection holds no index of an
        // object that is gone.
        if (c.objects == 0) {
            EXPECT_TRUE(doc.d().undoStack.empty());
            EXPECT_FALSE(doc.d().dirty);
            EXPECT_TRUE(doc.d().selection.empty());
            continue;
        }
        const QRectF b = boxOf(doc.d().objects[0]);
        // Object coordinates are floats, and values such as 19.2 or 20 / 22 have no exact form, so
        // the comparison needs a tolerance.
        EXPECT_NEAR(b.left(), c.box.left(), 1e-3);
        EXPECT_NEAR(b.top(), c.box.top(), 1e-3);
        EXPECT_NEAR(b.width(), c.box.width(), 1e-3);
        EXPECT_NEAR(b.height(), c.box.height(), 1e-3);
    }
    // Steps number themselves on.
    Doc doc;
    doc.t().setTool(Tool::Step);
    doc.click({100, 100});
    doc.click({200, 100});
    // The next number lives in the Step tool's own style: after steps 1 and 2 it stands at 3,
    // ready for the following click.
    ASSERT_EQ(doc.d().objects.size(), 2u);
    EXPECT_EQ(doc.d().objects[1].stepNumber, 2);
    EXPECT_EQ(doc.ts.style(Tool::Step).stepNumber, 3);
}

// A new callout gets its tail placed (by a click around the click, by a drag below the box); the
// project file keeps it, and the reopened callout is drawn with its tail there, not where a tail
// never placed would point.
TEST(Tools, NewCalloutTailsSurviveTheProjectFileAndAreDrawnThere)
{
    const double f = 20.0 / 22;   // the Callout tool's font size is 20
    struct Case {
        const char* name;
        QPointF from, to;   // equal for a click
        QPointF tip;
    };
    // For the click the scaled offsets put the tip near (145.5, 200), below and left of the click.
    // For the drag the box is 160 × 60, so the tip is a quarter of the width in and 0.6 of the
    // height below the bottom: (100 + 40, 120 + 36) = (140, 156).
    const Case cases[] = {
        {"click", {200, 100}, {200, 100}, {200 - 60 * f, 100 + 110 * f}},
        {"drag", {100, 60}, {260, 120}, {100 + 0.25 * 160, 120 + 0.6 * 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        doc.t().setTool(Tool::Callout);
        if (c.from == c.to)
            doc.click(c.from);
        else
            doc.drag(c.from, c.to);
        doc.t().commitTextEdit();
        ASSERT_EQ(doc.d().objects.size(), 1u);
        auto bytes = encodeProject(*doc.d().image, {}, doc.d().objects);
        ASSERT_TRUE(bytes.ok()) << bytes.error.toStdString();
        auto read = decodeProject(bytes.value);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        ASSERT_EQ(read.value.objects.size(), 1u);
        // A copy, not a reference: read.value is moved into editorFromProject further down, and o
        // is still needed for the pixel checks after that.
        const Obj o = read.value.objects[0];
        EXPECT_TRUE(o.hasControl);
        const QPointF tip = calloutTailTip(o);
        EXPECT_NEAR(tip.x(), c.tip.x(), 1e-3);
        EXPECT_NEAR(tip.y(), c.tip.y(), 1e-3);
        // If the placed tip and the fallback tip nearly coincided, losing the stored tail would go
        // unnoticed, so the case itself has to keep them more than 5 pixels apart.
        ASSERT_GT(QLineF(tip, unplacedTailTip(o)).length(), 5) << "the case must tell the two rules apart";

        auto reopened = editorFromProject(std::move(read.value), QString());
        ASSERT_TRUE(reopened);
        // The pixel checks index the flattened picture with image coordinates, so it must keep the
        // image's own extent and origin.
        auto flat = flatten(*reopened, FlattenExtent::ImageOnly);
        ASSERT_TRUE(flat.ok()) << flat.error.toStdString();
        const QPointF toCentre = boxOf(o).center() - tip;
        // One probe lies 15 % of the way from the tip to the box centre, the other 6 pixels beyond
        // the tip on the same line. In the drag case the centre is (180, 90) and the tip (140,
        // 156), giving about (146, 146) inside the tail and (137, 161) past it.
        const QPointF inTail = tip + 0.15 * toCentre;
        const QPointF pastTip = tip - toCentre * (6 / std::hypot(toCentre.x(), toCentre.y()));
        const auto pixel = [&](QPointF p) { return flat.value.image.pixel(int(p.x()), int(p.y())); };
        EXPECT_EQ(pixel(inTail), o.fillColor) << "the tail reaches its tip";
        EXPECT_NE(pixel(pastTip), o.fillColor) << "and ends there";
    }
}

// Drags the eight handles of a box in turn to one point and checks which sides follow, including
// the cases where the dragged side crosses the opposite one.
TEST(Tools, BoxHandlesMoveTheirCornerOrEdge)
{
    const QRectF box(100, 100, 100, 80);
    const QPointF to(60, 50);
    // Handle i dragged to (60, 50): the side(s) the handle stands for move there.
    const QRectF expected[8] = {
        QRectF(QPointF(60, 50), QPointF(200, 180)),  QRectF(QPointF(100, 50), QPointF(200, 180)),
        QRectF(QPointF(60, 50), QPointF(100, 180)),  QRectF(QPointF(60, 100), QPointF(100, 180)),
        QRectF(QPointF(60, 50), QPointF(100, 100)),  QRectF(QPointF(100, 50), QPointF(200, 100)),
        QRectF(QPointF(60, 50), QPointF(200, 100)),  QRectF(QPointF(60, 100), QPointF(200, 180)),
    };
    // Handles run clockwise from the top left corner, corners even and edge middles odd. The
    // target lies left of and above the box, so dragging a right or bottom side crosses over:
    // handle 4 moves the corner (200, 180) to (60, 50), and the box becomes 60..100 × 50..100 with
    // its corners in order again.
    for (int h = 0; h < 8; ++h) {
        Doc doc;
        doc.addBox(Kind::Shape, box);
        doc.d().selection = {0};
        // The tool is written straight into the shared ToolState because setTool can clear the
        // selection, and without a selection there would be no handles to hit.
        doc.ts.tool = Tool::Move;
        const QPointF handle = handlesOf(doc.d().objects[0])[size_t(h)];
        // handlesOf and hitHandle must number the handles alike; otherwise the drag would grip
        // another side than the one expected[h] describes.
        ASSERT_EQ(doc.t().hitHandle(handle), h);
        doc.drag(handle, to);
        EXPECT_EQ(boxOf(doc.d().objects[0]), expected[h]) << "handle " << h;
        EXPECT_EQ(doc.d().undoStack.size(), 1u);
    }
}

TEST(Tools, SquareHandlesAndShift)
{
    // A stamp stays square with or without Shift; a shape only with Shift on a corner.
    for (const bool shift : {false, true}) {
        Doc doc;
        doc.addBox(Kind::Stamp, QRectF(100, 100, 50, 50));
        doc.addBox(Kind::Shape, QRectF(200, 100, 50, 50));
        doc.ts.tool = Tool::Move;
        const auto mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        doc.d().selection = {0};
        // The bottom right corner goes 40 across and 10 down. The square rule takes the larger
        // offset, so the side becomes 50 + 40 = 90; without it the shape below ends as 90 × 60.
        doc.drag({150, 150}, {190, 160}, mods);
        EXPECT_EQ(boxOf(doc.d().objects[0]), QRectF(100, 100, 90, 90));
        doc.d().selection = {1};
        // With Shift held, a press on a handle has to grip the handle. If it were taken as a
        // Shift+click on the object, it would toggle the selection and resize nothing.
        doc.drag({250, 150}, {290, 160}, mods);
        EXPECT_EQ(boxOf(doc.d().objects[1]), shift ? QRectF(200, 100, 90, 90) : QRectF(200, 100, 90, 60));
    }
}

// Takes one line through four drags in a row, each starting where the one before left it: move an
// end, snap it with Shift, bend the line, straighten it.
TEST(Tools, LineHandlesAndTheCurveHandle)
{
    Doc doc;
    Obj line = doc.ts.style(Tool::Line);
    line.kind = Kind::Line;
    line.x1 = 100; line.y1 = 100; line.x2 = 300; line.y2 = 100;
    doc.d().objects.push_back(line);
    doc.d().selection = {0};
    doc.ts.tool = Tool::Move;

    doc.drag({300, 100}, {310, 180});
    EXPECT_EQ(QPointF(doc.d().objects[0].x2, doc.d().objects[0].y2), QPointF(310, 180));
    // Seen from the fixed end at (100, 100), the pointer is 200 across and 4 down, about 1.1°, so
    // the nearest multiple of 45° is horizontal and the end returns to y = 100.
    doc.drag({310, 180}, {300, 104}, Qt::ShiftModifier);
    EXPECT_NEAR(doc.d().objects[0].y2, 100, 1e-3) << "Shift snaps to 45° around the other end";
    EXPECT_NEAR(doc.d().objects[0].x2, 300.03, 0.1);

    // The curve handle bends the line through the pointer, and straightens it back near the middle.
    const QPointF mid(200, 100);
    doc.drag(mid, {200, 60});
    // This refers into the object list, so it shows the object's current state. The next drag
    // reads its start point from it before changing anything, and the check after that drag looks
    // the object up again.
    const Obj& curved = doc.d().objects[0];
    EXPECT_TRUE(curved.hasControl);
    EXPECT_NEAR(pointAt(curved, 0.5).y(), 60, 0.5);
    // The release point is about 3 pixels from the straight line's middle, near enough for the
    // bend to be dropped altogether instead of leaving a slight curve.
    doc.drag(pointAt(curved, 0.5), {201, 103});
    EXPECT_FALSE(doc.d().objects[0].hasControl);
    EXPECT_EQ(doc.d().undoStack.size(), 4u) << "one record per drag";
}

// Covers selecting with the rubber band, moving the selection as a group, and the small moves and
// Shift+clicks that must not leave an undo record.
TEST(Tools, MovingSeveralObjectsFromTheirPressPositions)
{
    Doc doc;
    doc.addBox(Kind::Shape, QRectF(50, 50, 40, 40));
    doc.addBox(Kind::Shape, QRectF(150, 50, 40, 40));
    doc.addBox(Kind::Shape, QRectF(300, 200, 40, 40));
    doc.ts.tool = Tool::Move;
    doc.drag({20, 20}, {200, 100});   // rubber band over the first two
    ASSERT_EQ(doc.d().selection, (std::vector<int32_t>{0, 1}));
    // Ten moves, yet the result is the total offset (30, 5) applied once to the positions at the
    // press: (50, 50) becomes (80, 55). Adding the offset from the press to already moved boxes
    // would overshoot more with every step. The press lands on a selected object, so both stay
    // selected.
    doc.drag({70, 70}, {100, 75}, Qt::NoModifier, 10);
    EXPECT_EQ(boxOf(doc.d().objects[0]).topLeft(), QPointF(80, 55));
    EXPECT_EQ(boxOf(doc.d().objects[1]).topLeft(), QPointF(180, 55));
    EXPECT_EQ(boxOf(doc.d().objects[2]).topLeft(), QPointF(300, 200));
    // The single record belongs to the move; the rubber band before it only selected and recorded
    // nothing.
    EXPECT_EQ(doc.d().undoStack.size(), 1u);
    // Shift while moving: only along the larger offset (Shift at the press would toggle the
    // object's selection). A move under 2 pixels records nothing.
    doc.t().press({90, 65}, Qt::NoModifier, false);
    // The offset from the press is (30, 10). Shift keeps only the larger part, so the box goes
    // from x 80 to 110 and its y stays 55.
    doc.t().move({120, 75}, Qt::ShiftModifier);
    doc.t().release({120, 75}, Qt::ShiftModifier);
    EXPECT_EQ(boxOf(doc.d().objects[0]).topLeft(), QPointF(110, 55));
    doc.drag({120, 65}, {121, 65});
    EXPECT_EQ(doc.d().undoStack.size(), 2u);
    // Shift+click toggles membership.
    doc.click({310, 210}, Qt::ShiftModifier);
    doc.click({120, 65}, Qt::ShiftModifier);
    // The selection was {0, 1}. The first click adds object 2 and the second takes object 0 out,
    // leaving {1, 2} in ascending order.
    EXPECT_EQ(doc.d().selection, (std::vector<int32_t>{1, 2}));
}

TEST(Tools, ShiftConstrainsNewObjects)
{
    Doc doc;
    doc.t().setTool(Tool::Arrow);
    // The drag goes 100 across and 90 down, about 42°, which snaps to the diagonal.
    doc.drag({100, 100}, {200, 190}, Qt::ShiftModifier);
    // Valid only until the next object is drawn: adding to the vector may move its elements, so
    // the reference is not used after the following drag.
    const Obj& a = doc.d().objects[0];
    EXPECT_NEAR(a.x2 - a.x1, a.y2 - a.y1, 1e-3) << "45°";
    doc.t().setTool(Tool::Shape);
    // The drag goes 60 left and 20 up. The larger distance sets the side, and the square grows
    // from the press point in the pointer's direction: x from 100 to 40, y from 250 to 190.
    doc.drag({100, 250}, {40, 230}, Qt::ShiftModifier);
    EXPECT_EQ(boxOf(doc.d().objects[1]), QRectF(40, 190, 60, 60)) << "square towards the pointer";
}

// Follows one text object through creation, commit, an edit without change, undo, redo and
// deletion. The fixture's host stands in for the edit control, so setting doc.typed is the same as
// typing.
TEST(Tools, InPlaceTextCommitCancelAndUndo)
{
    Doc doc;
    doc.t().setTool(Tool::Text);
    doc.click({100, 100});
    ASSERT_TRUE(doc.editOpen);
    EXPECT_GE(doc.lastEdit.screenRect.width(), 60);
    doc.typed = QStringLiteral("Hello\r\nworld");
    // A click elsewhere commits and does nothing more with the Text tool.
    doc.click({300, 250});
    EXPECT_FALSE(doc.editOpen);
    ASSERT_EQ(doc.d().objects.size(), 1u);
    // Line ends are stored as a single \n whatever the control returns. The count of one object
    // also shows that the committing click did not start a second text.
    EXPECT_EQ(doc.d().objects[0].text, QStringLiteral("Hello\nworld"));
    EXPECT_EQ(doc.d().undoStack.size(), 2u) << "creation and the text";

    // Editing again without changing anything records nothing.
    ASSERT_TRUE(doc.t().beginTextEdit(0));
    doc.t().commitTextEdit();
    EXPECT_EQ(doc.d().undoStack.size(), 2u);

    // Creation and text are separate records, so one undo empties the text but leaves the object
    // in place.
    ASSERT_TRUE(doc.t().undoCommand());
    EXPECT_TRUE(doc.d().objects[0].text.isEmpty());
    ASSERT_TRUE(doc.t().redoCommand());
    EXPECT_EQ(doc.d().objects[0].text, QStringLiteral("Hello\nworld"));

    // Clearing a text deletes it; an empty callout stays.
    doc.t().beginTextEdit(0);
    doc.typed = QStringLiteral(" \n\t");
    // A text of nothing but spaces, tabs and line ends counts as empty, so the commit removes the
    // object.
    doc.t().commitTextEdit();
    EXPECT_TRUE(doc.d().objects.empty());
    doc.t().setTool(Tool::Callout);
    doc.drag({50, 50}, {250, 150});
    doc.typed.clear();
    doc.t().commitTextEdit();
    ASSERT_EQ(doc.d().objects.size(), 1u);
    EXPECT_TRUE(doc.d().objects[0].hasControl) << "a dragged callout gets its tail";
}

// Draws a crop, moves and resizes it, drops it with Esc, then draws another and applies it with
// Enter.
TEST(Tools, CropDrawApplyAndEscOrder)
{
    Doc doc;
    doc.addBox(Kind::Shape, QRectF(10, 10, 20, 20));
    doc.d().selection = {0};
    doc.t().setTool(Tool::Crop);
    doc.drag({100, 100}, {102, 180});
    EXPECT_FALSE(doc.d().cropPending) << "narrower than 4 pixels";
    doc.drag({100, 50}, {300, 200});
    ASSERT_TRUE(doc.d().cropPending);
    EXPECT_EQ(doc.d().cropRect, QRectF(100, 50, 200, 150));
    // Moving it from inside, then a handle.
    doc.drag({150, 100}, {160, 110});
    // A press inside the pending crop moves it by (10, 10) instead of starting a new one. The next
    // drag then grips its bottom right corner at (310, 210) and shortens both sides by 10.
    EXPECT_EQ(doc.d().cropRect, QRectF(110, 60, 200, 150));
    doc.drag({310, 210}, {300, 200});
    EXPECT_EQ(doc.d().cropRect, QRectF(110, 60, 190, 140));

    // Gives Esc both a pending crop and a selected object to act on, so that the order in which
    // the two are dropped can be seen.
    doc.d().selection = {0};
    EXPECT_TRUE(doc.t().keyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(doc.d().cropPending);
    EXPECT_EQ(doc.d().selection.size(), 1u) << "the first Esc drops only the crop";
    doc.t().keyDown(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(doc.d().selection.empty());

    doc.drag({100, 50}, {300, 200});
    EXPECT_TRUE(doc.t().keyDown(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(doc.d().image->width(), 200);
    EXPECT_EQ(doc.d().image->height(), 150);
    EXPECT_FALSE(doc.d().cropPending);
    // The view keeps its own image size, which has to follow the crop; otherwise the mapping
    // between screen and image would still be for the 400 × 300 picture.
    EXPECT_EQ(doc.view.imageSize(), QSize(200, 150));
}

// Left half red, right half blue.
Raster twoColours()
{
    Raster r(400, 300, 0xFFFF0000);
    for (int y = 0; y < 300; ++y)
        for (int x = 200; x < 400; ++x)
            r.setPixel(x, y, 0xFF0000FF);
    return r;
}

// Counts the mask entries that are exactly 1, the value that marks a selected pixel. A mask that
// has been emptied gives 0.
size_t selectedCount(const Document& e) { return size_t(std::count(e.selectionMask.begin(), e.selectionMask.end(), 1)); }

// The two flat halves make the wand's result predictable: a click takes exactly one half, Shift
// adds the other and Alt takes one away again.
TEST(Tools, WandReplacesAddsAndSubtracts)
{
    Doc doc(twoColours());
    doc.t().setTool(Tool::Wand);
    doc.click({50, 50});
    EXPECT_EQ(selectedCount(doc.d()), 200u * 300);
    EXPECT_EQ(doc.d().selectionBounds, (std::array<int32_t, 4>{0, 0, 200, 300}));
    doc.click({250, 50}, Qt::ShiftModifier);
    EXPECT_EQ(selectedCount(doc.d()), 400u * 300);
    doc.click({50, 50}, Qt::AltModifier);
    EXPECT_EQ(selectedCount(doc.d()), 200u * 300);
    // The bounds shrink with the mask: with the left half subtracted, the selection starts at x =
    // 200.
    EXPECT_EQ(doc.d().selectionBounds[0], 200);
    ASSERT_TRUE(doc.d().selectionOverlay);
    // The overlay's coordinates start at the corner of the selection bounds, not of the image.
    // With the bounds starting at x = 200, overlay pixel (100, 100) lies over image pixel (300,
    // 100), well inside, and overlay column 0 is the selection's left border.
    EXPECT_EQ(doc.d().selectionOverlay->pixel(100, 100), 0x331E88E5u) << "inside";
    EXPECT_EQ(doc.d().selectionOverlay->pixel(0, 100) >> 24, 0xFFu) << "the border is drawn opaque";
    doc.click({-10, 50});
    EXPECT_FALSE(doc.d().hasImageSelection) << "outside the image clears";
    EXPECT_TRUE(doc.d().undoStack.empty()) << "selecting is not an edit";
}

// A drag that starts inside a pixel selection turns those pixels into an image object and moves
// it, leaving a hole behind.
TEST(Tools, DraggingInsideTheSelectionLiftsThePixels)
{
    Doc doc(twoColours());
    doc.t().setTool(Tool::Wand);
    doc.click({250, 50});
    doc.t().setTool(Tool::Selection);
    ASSERT_TRUE(doc.d().hasImageSelection);
    // Holding the pointer lets the last check compare identity: the lift must put a new raster in
    // the document, since the undo record still refers to this one.
    const RasterPtr before = doc.d().image;
    doc.drag({300, 100}, {250, 120});
    ASSERT_EQ(doc.d().objects.size(), 1u);
    const Obj& lifted = doc.d().objects[0];
    EXPECT_EQ(lifted.kind, Kind::Image);
    // The selected right half starts at (200, 0). The drag's offset (-50, 20) puts the object at
    // (150, 20), with its size unchanged.
    EXPECT_EQ(boxOf(lifted), QRectF(150, 20, 200, 300));
    EXPECT_EQ(lifted.image->pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(doc.d().image->pixel(300, 100), 0u) << "a transparent hole";
    EXPECT_EQ(doc.d().image->pixel(100, 100), 0xFFFF0000u);
    EXPECT_FALSE(doc.d().hasImageSelection);
    ASSERT_EQ(doc.d().undoStack.size(), 1u) << "one record for lift and move";
    EXPECT_EQ(doc.d().undoStack[0].image, before);
}

// The masks hold one entry per pixel, row by row, so pixel (x, y) is at y * 20 + x here.
TEST(Tools, SelectionShapes)
{
    const QSize s(20, 10);
    // A pixel touched only in part counts as selected. The rectangle covers x 2.5 to 6.5 and y 1.2
    // to 4.2, which touches five columns and four rows.
    const auto rect = rectangleMask(s, QRectF(2.5, 1.2, 4, 3));   // pixels 2..6 × 1..4
    EXPECT_EQ(std::count(rect.begin(), rect.end(), 1), 5 * 4);
    const auto ellipse = ellipseMask(s, QRectF(0, 0, 10, 10));
    EXPECT_EQ(ellipse[5 * 20 + 5], 1);
    EXPECT_EQ(ellipse[0], 0);
    // The outline is closed from the last point back to the first, so four corners are enough for
    // the 10 × 10 square.
    const auto lasso = lassoMask(s, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(std::count(lasso.begin(), lasso.end(), 1), 100);
    EXPECT_EQ(lasso[5 * 20 + 15], 0);
}

// Mixes a pixel edit with an object edit. Rasters are compared by pointer, so undo and redo have
// to bring back the very same raster and not an equal copy.
TEST(Tools, UndoRedoAcrossPixelAndObjectEdits)
{
    Doc doc;
    const RasterPtr original = doc.d().image;
    doc.t().setTool(Tool::Fill);
    doc.click({10, 10});
    const RasterPtr filled = doc.d().image;
    ASSERT_NE(filled, original);
    EXPECT_EQ(filled->pixel(10, 10), doc.ts.style(Tool::Fill).fillColor);
    doc.t().setTool(Tool::Arrow);
    doc.drag({20, 20}, {120, 80});
    ASSERT_EQ(doc.d().undoStack.size(), 2u);
    EXPECT_EQ(doc.d().undoStack[1].image, filled) << "an object edit shares the raster";

    doc.t().undoCommand();
    EXPECT_TRUE(doc.d().objects.empty());
    EXPECT_EQ(doc.d().image, filled);
    doc.t().undoCommand();
    EXPECT_EQ(doc.d().image, original);
    // Two undos are followed by two redos: the first brings back the filled raster, the second the
    // arrow over it.
    doc.t().redoCommand();
    doc.t().redoCommand();
    EXPECT_EQ(doc.d().image, filled);
    EXPECT_EQ(doc.d().objects.size(), 1u);
}

TEST(Tools, KeysTable)
{
    Doc doc;
    // Shift does not stop a letter from choosing its tool.
    EXPECT_TRUE(doc.t().keyDown(Qt::Key_R, Qt::ShiftModifier));
    EXPECT_EQ(doc.ts.tool, Tool::Selection);
    for (const ToolInfo& info : kTools)
        EXPECT_EQ(toolForKey(Qt::Key_A + (info.key - 'A')), info.id) << info.name;
    // Arrow keys: nothing selected records nothing; Shift moves ten pixels in one record.
    EXPECT_TRUE(doc.t().keyDown(Qt::Key_Right, Qt::NoModifier));
    EXPECT_TRUE(doc.d().undoStack.empty());
    doc.addBox(Kind::Shape, QRectF(10, 10, 5, 5));
    doc.addBox(Kind::Shape, QRectF(30, 10, 5, 5));
    doc.d().selection = {0, 1};
    // Both objects move from one key press: x goes from 10 to 20 and from 30 to 40, and a single
    // record covers the two.
    doc.t().keyDown(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(doc.d().objects[0].x1, 20);
    EXPECT_EQ(doc.d().objects[1].x1, 40);
    EXPECT_EQ(doc.d().undoStack.size(), 1u);
    // Ctrl combinations of the window are not the canvas's; unknown ones are nobody's.
    doc.t().host.commandForKey = commandForKey;
    EXPECT_FALSE(doc.t().keyDown(Qt::Key_S, Qt::ControlModifier));
    // Ctrl+Z is handled by the canvas itself and takes back the nudge above, so x returns to 10. A
    // false result, as for Ctrl+S, leaves the key to the window.
    EXPECT_TRUE(doc.t().keyDown(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(doc.d().objects[0].x1, 10);
}

TEST(Tools, WheelZoomsPerNotchAndScrollsByPixels)
{
    // The picture is larger than the 800 × 600 client area both ways, so there is room to scroll
    // and the offsets can change by the full amount asked for.
    Doc doc(Raster(4000, 3000), {800, 600});
    doc.view.zoomTo(1, {0, 0});
    // A touchpad's small deltas add up to one step per 120 units.
    for (int i = 0; i < 3; ++i)
        doc.t().wheel({0, 40}, {}, Qt::ControlModifier, {400, 300});
    EXPECT_FLOAT_EQ(doc.view.zoom, kWheelZoomFactor);
    doc.view.zoomTo(16, {0, 0});
    doc.t().wheel({0, 120}, {}, Qt::ControlModifier, {400, 300});
    EXPECT_EQ(doc.view.zoom, 16) << "no further than 16";

    doc.view.zoomTo(1, {0, 0});
    const float y = doc.view.offsetY;
    doc.t().wheel({0, -120}, {}, Qt::NoModifier, {400, 300});
    // Offsets fall as the view goes down or right. A delta of -120 gives -60; the next event
    // carries a pixel delta of -7, which is used instead of the angle, for -67 in total.
    EXPECT_EQ(doc.view.offsetY, y - 60) << "half the delta";
    doc.t().wheel({0, -120}, {0, -7}, Qt::NoModifier, {400, 300});
    EXPECT_EQ(doc.view.offsetY, y - 67) << "the pixel delta when there is one";
    const float x = doc.view.offsetX;
    // Shift turns the vertical wheel delta into a horizontal scroll of the same size.
    doc.t().wheel({0, -120}, {}, Qt::ShiftModifier, {400, 300});
    EXPECT_EQ(doc.view.offsetX, x - 60);
}

TEST(Tools, WheelAndToolKeysCommitAnOpenEdit)
{
    Doc doc;
    doc.t().setTool(Tool::Text);
    doc.click({100, 100});
    doc.typed = QStringLiteral("abc");
    // The edit's rectangle is given in screen coordinates, so the text has to be committed before
    // the view moves away beneath it.
    doc.t().wheel({0, -120}, {}, Qt::NoModifier, {0, 0});
    EXPECT_FALSE(doc.t().editing());
    EXPECT_EQ(doc.d().objects[0].text, QStringLiteral("abc"));
}

// The object list is in drawing order, with index 0 at the back, so changing the order means
// moving entries, and the selected indices have to follow their objects.
TEST(Tools, OrderDuplicateAndDelete)
{
    Doc doc;
    // Each x1 is ten times the object's first index, so x1 / 10 still tells which object is which
    // after reordering.
    for (int i = 0; i < 5; ++i)
        doc.addBox(Kind::Shape, QRectF(i * 10, 0, 5, 5));
    doc.d().selection = {1, 3};
    // The selected objects move to the start and keep their own order, giving 1, 3, 0, 2, 4.
    // Bringing them to the front then gives 0, 2, 4, 1, 3, with the selection at indices 3 and 4.
    doc.t().sendToBack();
    std::vector<float> order;
    for (const Obj& o : doc.d().objects)
        order.push_back(o.x1 / 10);
    EXPECT_EQ(order, (std::vector<float>{1, 3, 0, 2, 4}));
    EXPECT_EQ(doc.d().selection, (std::vector<int32_t>{0, 1}));
    doc.t().bringToFront();
    EXPECT_EQ(doc.d().objects[3].x1, 10);
    EXPECT_EQ(doc.d().selection, (std::vector<int32_t>{3, 4}));

    Doc steps;
    for (int n : {3, 7}) {
        Obj s;
        s.kind = Kind::Step;
        s.stepNumber = n;
        steps.d().objects.push_back(s);
    }
    steps.d().selection = {0};
    steps.t().duplicate();
    ASSERT_EQ(steps.d().objects.size(), 3u);
    // A duplicated step gets the highest number in the document plus one, here 7 + 1, and not the
    // number after its original. The copy is also shifted by 16 so that it does not hide the
    // original.
    EXPECT_EQ(steps.d().objects[2].stepNumber, 8);
    EXPECT_EQ(steps.d().objects[2].x1, 16);
    steps.d().selection = {0, 2};
    // The selected indices refer to the list before anything is removed. Taking out object 0 first
    // and then using index 2 unchanged would miss, as the list is one shorter by then.
    steps.t().deleteSelection();
    ASSERT_EQ(steps.d().objects.size(), 1u);
    EXPECT_EQ(steps.d().objects[0].stepNumber, 7);
}

TEST(Tools, EyedropperPicksTheFlattenedPixel)
{
    // A half transparent picture, so that the check for an opaque picked colour means something.
    Doc doc(Raster(400, 300, 0x80102030));
    doc.addBox(Kind::Text, QRectF(10, 10, 50, 20));
    doc.addBox(Kind::Shape, QRectF(10, 50, 50, 20));
    doc.d().selection = {0, 1};
    doc.t().setTool(Tool::Eyedropper);
    // Set again after setTool, which can clear the selection; the click needs selected objects to
    // give the picked colour to.
    doc.d().selection = {0, 1};
    doc.click({200, 200});
    ASSERT_EQ(doc.remembered.size(), 1u);
    const uint32_t c = doc.remembered[0];
    EXPECT_EQ(c >> 24, 0xFFu) << "forced opaque";
    EXPECT_EQ(doc.d().objects[0].textColor, c);
    // The picked colour goes to the property that matters for the kind: the letters of a text, the
    // outline of a shape.
    EXPECT_EQ(doc.d().objects[1].strokeColor, c);
    EXPECT_TRUE(doc.lastMessage.startsWith(QStringLiteral("Picked #")));
}

// Losing the grab counts as a release at the last position: the offset (30, 10) is kept and
// recorded, not rolled back.
TEST(Tools, LostGrabEndsTheDragWithItsRecord)
{
    Doc doc;
    doc.addBox(Kind::Shape, QRectF(50, 50, 40, 40));
    doc.ts.tool = Tool::Move;
    doc.t().press({60, 60}, Qt::NoModifier, false);
    doc.t().move({90, 70}, Qt::NoModifier);
    doc.t().grabLost();
    EXPECT_FALSE(doc.t().dragging());
    EXPECT_EQ(boxOf(doc.d().objects[0]).topLeft(), QPointF(80, 60));
    EXPECT_EQ(doc.d().undoStack.size(), 1u);
}

TEST(Tools, SetToolKeepsOrDropsSelections)
{
    Doc doc;
    doc.addBox(Kind::Shape, QRectF(10, 10, 5, 5));
    doc.d().selection = {0};
    doc.t().setTool(Tool::Shape);
    EXPECT_EQ(doc.d().selection.size(), 1u) << "same kind";
    doc.t().setTool(Tool::Arrow);
    EXPECT_TRUE(doc.d().selection.empty());
    // With no pixels selected before, inverting selects the whole picture, a quick way to get a
    // pixel selection. Fill can work on it and keeps it; Crop drops it.
    doc.t().invertImageSelection();
    doc.t().setTool(Tool::Fill);
    EXPECT_TRUE(doc.d().hasImageSelection);
    doc.t().setTool(Tool::Crop);
    EXPECT_FALSE(doc.d().hasImageSelection);
}

// The context menu takes its texts and shortcuts from the editor's command table, so a shortcut
// changed there is the one the menu shows; the image selection's entries keep their own words.
TEST(Tools, ContextMenuShowsTheCommandTable)
{
    Doc doc;
    doc.t().host.commandText = commandText;
    const auto texts = [&] {
        std::vector<std::pair<Cmd, QString>> out;
        for (const MenuItem& item : doc.t().contextMenu())
            out.emplace_back(item.id, item.text);
        return out;
    };
    // Cmd::None stands for a separator, which has no text. Any other id must be in the editor's
    // command table, because the result of the lookup is dereferenced directly.
    const auto expected = [](std::initializer_list<Cmd> ids) {
        std::vector<std::pair<Cmd, QString>> out;
        for (Cmd id : ids)
            out.emplace_back(id, id == Cmd::None ? QString() : menuItemText(*findEditorCommand(id)));
        return out;
    };
    const auto always = {Cmd::Paste, Cmd::CopyAll, Cmd::SelectAll, Cmd::Flatten};
    EXPECT_EQ(texts(), expected(always));

    doc.addBox(Kind::Text, QRectF(10, 10, 50, 20));
    doc.d().selection = {0};
    // The object entries come before the ones that are always there, with a separator after each
    // group. Edit text leads because the selected object is a text.
    auto objects = expected({Cmd::EditText, Cmd::Cut, Cmd::Copy, Cmd::Duplicate, Cmd::Delete, Cmd::None,
                             Cmd::BringToFront, Cmd::SendToBack, Cmd::None});
    const auto rest = expected(always);
    objects.insert(objects.end(), rest.begin(), rest.end());
    EXPECT_EQ(texts(), objects);

    doc.d().selection.clear();
    doc.t().invertImageSelection();
    // These strings are written out because they differ from the command table. A tab divides an
    // entry's words from its shortcut.
    std::vector<std::pair<Cmd, QString>> pixels{
        {Cmd::CropToSelection, QStringLiteral("Crop to selection")}, {Cmd::Copy, QStringLiteral("Copy selection\tCtrl+C")},
        {Cmd::Delete, QStringLiteral("Delete selection\tDel")},     {Cmd::FillSelection, QStringLiteral("Fill selection")},
        {Cmd::InvertSelection, QStringLiteral("Invert selection")}, {Cmd::None, QString()}};
    pixels.insert(pixels.end(), rest.begin(), rest.end());
    EXPECT_EQ(texts(), pixels);
}

// What the current tool paints over a white canvas (screen and image coordinates coincide).
QImage preview(Doc& doc)
{
    // Same size as the fixture's default picture, so a point in a case is the same point in the
    // tool's drag and in this image.
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    doc.t().paintPreview(p, QRectF(canvas.rect()));
    return canvas;
}
// Any colour but pure white counts as painted, so white in a preview would not be noticed.
bool painted(const QImage& canvas, QPoint at) { return canvas.pixel(at) != qRgb(255, 255, 255); }

// Each tool paints its own preview while it has one: the shade around a pending crop, the lasso
// being drawn, the strip being cut, the rubber band; and leaves none once it is done or left.
TEST(Tools, EachToolPaintsItsPreview)
{
    struct Case {
        const char* name;
        Tool tool;
        SelectionShape shape;
        std::vector<QPointF> drag;   // pressed at the first point, moved through the others
        bool release;                // released at the last point before painting
        QPoint marked, clear;        // a pixel the preview covers and one it leaves alone
    };
    // The probes tell shapes apart, not just painted from unpainted. The ellipse passes through
    // (100, 150) but leaves its box's corner at (101, 101) clear, and the cut strip from y 100 to
    // 180 spans the whole width, so (300, 150) is covered although the drag stayed at x = 100.
    const Case cases[] = {
        {"pending crop", Tool::Crop, {}, {{100, 100}, {300, 200}}, true, {50, 50}, {200, 150}},
        {"lasso", Tool::Selection, SelectionShape::Freehand, {{100, 100}, {200, 100}, {200, 200}, {150, 250}}, false,
         {150, 100}, {100, 200}},
        {"ellipse", Tool::Selection, SelectionShape::Ellipse, {{100, 100}, {200, 200}}, false, {100, 150}, {101, 101}},
        {"cut strip", Tool::CutOut, {}, {{100, 100}, {100, 180}}, false, {300, 150}, {300, 50}},
        {"rubber band", Tool::Move, {}, {{100, 100}, {200, 200}}, false, {150, 150}, {250, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        doc.t().setTool(c.tool);
        doc.t().options.selectionShape = c.shape;
        doc.t().press(c.drag.front(), Qt::NoModifier, false);
        for (size_t i = 1; i < c.drag.size(); ++i)
            doc.t().move(c.drag[i], Qt::NoModifier);
        if (c.release)
            doc.t().release(c.drag.back(), Qt::NoModifier);
        const QImage shown = preview(doc);
        EXPECT_TRUE(painted(shown, c.marked));
        EXPECT_FALSE(painted(shown, c.clear));
        // Ends the drags that were painted halfway, so that the last check looks at a finished
        // tool.
        if (!c.release)
            doc.t().release(c.drag.back(), Qt::NoModifier);
        if (c.tool == Tool::Crop) {
            doc.t().setTool(Tool::Crop);
            EXPECT_TRUE(doc.d().cropPending) << "choosing Crop again keeps the crop";
            doc.t().setTool(Tool::Arrow);
            EXPECT_FALSE(doc.d().cropPending) << "leaving Crop drops the crop waiting for Enter";
            EXPECT_TRUE(doc.d().cropRect.isNull());
        }
        EXPECT_FALSE(painted(preview(doc), c.marked)) << "nothing is left once the drag or the tool is done";
    }
}

} // namespace

namespace {

// Two documents in one process share the system clipboard, so what one editor copies the other can
// paste.
TEST(Tools, CopyAndPasteObjectsBetweenEditors)
{
    Doc a, b;
    a.addBox(Kind::Shape, QRectF(10, 10, 20, 20));
    a.d().selection = {0};
    a.t().copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat(QString::fromLatin1(kObjectsMimeType)));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("image/png"))) << "other programs get a picture";
    // Repeated pastes step down and to the right.
    for (int i = 1; i <= 3; ++i) {
        b.t().paste();
        ASSERT_EQ(b.d().objects.size(), size_t(i));
        // The offset grows with the number of pastes, 12 pixels each time: the box from (10, 10)
        // lands at (22, 22), (34, 34) and (46, 46).
        EXPECT_EQ(boxOf(b.d().objects.back()).topLeft(), QPointF(10 + 12 * i, 10 + 12 * i));
        EXPECT_EQ(b.d().selection, std::vector<int32_t>{i - 1});
    }
    EXPECT_EQ(b.d().undoStack.size(), 3u);
    // Once something else was copied, that is what arrives: here a text.
    QGuiApplication::clipboard()->setText(QStringLiteral("note\r\ntwo"));
    b.t().paste();
    ASSERT_EQ(b.d().objects.size(), 4u);
    EXPECT_EQ(b.d().objects.back().kind, Kind::Text);
    EXPECT_EQ(b.d().objects.back().text, QStringLiteral("note\ntwo"));
}

// Three oversized contents, two outcomes: too many objects or too large a picture are refused with
// a message, while an overlong text is shortened.
TEST(Tools, HugeClipboardContentsAreRefusedOrBounded)
{
    Doc doc;
    {
        QMimeData many;
        // One object above the limit. The whole paste is refused, not cut down to the first
        // kMaxObjects.
        many.setData(QString::fromLatin1(kObjectsMimeType), encodeObjects(std::vector<Obj>(kMaxObjects + 1)));
        doc.t().pasteFrom(&many, {0, 0});
        EXPECT_TRUE(doc.d().objects.empty());
        EXPECT_TRUE(doc.d().undoStack.empty());
        EXPECT_FALSE(doc.lastMessage.isEmpty());
    }
    {
        // A picture that claims 30000 × 30000 pixels.
        QByteArray png;
        png.append("\x89PNG\r\n\x1a\n", 8);
        // Width and height are both hex 7530, which is 30000. Nothing follows the header, so the
        // refusal has to come without any pixel data to decode.
        png.append(QByteArray::fromHex("0000000d49484452") + QByteArray::fromHex("0000753000007530") +
                   QByteArray::fromHex("0806000000") + QByteArray(4, '\0'));
        QMimeData picture;
        picture.setData(QStringLiteral("image/png"), png);
        doc.lastMessage.clear();
        doc.t().pasteFrom(&picture, {0, 0});
        EXPECT_TRUE(doc.d().objects.empty());
        EXPECT_FALSE(doc.lastMessage.isEmpty());
    }
    {
        QMimeData text;
        text.setText(QString(1000000, QLatin1Char('x')));
        doc.t().pasteFrom(&text, {0, 0});
        ASSERT_EQ(doc.d().objects.size(), 1u);
        EXPECT_EQ(doc.d().objects[0].text.size(), kMaxTextUnits);
    }
}

// Every way of adding to a document, repeated until the document's totals refuse it: the command
// says why and changes nothing, and whatever was made is read back whole by the project reader.
TEST(Tools, AddingStopsWhereTheProjectReaderWouldCutTheDocument)
{
    const QString text6000(6000, QLatin1Char('w'));
    auto textObject = [&] {
        Obj t;
        t.kind = Kind::Text;
        t.shadow = false;
        t.width = 0;
        t.text = text6000;
        t.x1 = 10, t.y1 = 10, t.x2 = 300, t.y2 = 200;
        return t;
    };
    // Duplicates share this one raster, yet the total counts it once per object: seven make 63
    // million pixels, an eighth would make 72 million.
    const RasterPtr picture = MakeRasterPtr(Raster(3000, 3000, 0xFF2080C0));   // 9 Mpx: seven fit in 64
    auto pictureObject = [&] {
        Obj o;
        o.kind = Kind::Image;
        o.shadow = false;
        o.width = 0;
        o.x1 = 20, o.y1 = 20, o.x2 = 200, o.y2 = 200;
        o.image = picture;
        return o;
    };
    auto duplicateLast = [](Doc& d) {
        d.d().selection = {int32_t(d.d().objects.size()) - 1};
        d.t().duplicate();
    };
    // Takes a function instead of finished data because the add step runs several times. Each run
    // makes its own QMimeData and deletes it after the paste.
    auto pasteData = [](std::function<QMimeData*()> make) {
        return [make](Doc& d) {
            std::unique_ptr<QMimeData> data(make());
            d.t().pasteFrom(data.get(), {200, 150});
        };
    };
    auto typeThird = [&](Doc& d) {
        // A new text object typed into: its text cannot go past what the document may draw.
        Obj t = d.ts.style(Tool::Text);
        t.kind = Kind::Text;
        t.x1 = 300, t.y1 = 250, t.x2 = 390, t.y2 = 290;
        // The object is put into the list directly, so only the text limit can act here. With a
        // third object the typed text is refused, the object stays empty and the commit removes
        // it, which brings the count back to two.
        d.d().objects.push_back(t);
        ASSERT_TRUE(d.t().beginTextEdit(int(d.d().objects.size()) - 1));
        EXPECT_EQ(d.t().refusalForEditedText(text6000).isEmpty(), d.d().objects.size() < 3);
        d.typed = text6000;
        d.t().commitTextEdit();
    };
    struct Case {
        const char* what;
        std::function<Obj()> seed;   // the one object the document starts with
        std::function<void(Doc&)> add;
        size_t fits;                 // objects the document ends with
        const char* reason;
    };
    const Case cases[] = {
        {"duplicating a picture", pictureObject, duplicateLast, 7, "megapixels"},
        {"duplicating a text", textObject, duplicateLast, 2, "more text"},
        {"pasting copied texts", textObject,
         pasteData([&] {
             auto* m = new QMimeData;
             m->setData(QString::fromLatin1(kObjectsMimeType), encodeObjects({textObject()}));
             return m;
         }),
         2, "more text"},
        {"pasting a picture", pictureObject,
         pasteData([&] {
             auto* m = new QMimeData;
             m->setImageData(picture->toQImage());
             return m;
         }),
         7, "megapixels"},
        {"pasting plain text", textObject,
         pasteData([&] {
             auto* m = new QMimeData;
             m->setText(text6000);
             return m;
         }),
         2, "more text"},
        {"typing", textObject, typeThird, 2, "more text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc;
        doc.d().objects.push_back(c.seed());
        // Stops early only if an add gets past the limit, which the count after the loop then
        // reports. For pictures six adds bring the count from 1 to 7 and the remaining three are
        // refused; for texts one add fits and eight are refused.
        for (int i = 0; i < 9 && doc.d().objects.size() <= c.fits; ++i) {
            const size_t before = doc.d().objects.size();
            const size_t records = doc.d().undoStack.size();
            doc.lastMessage.clear();
            c.add(doc);
            // Only an add made at the limit is checked for its message and its untouched undo
            // stack; the earlier ones are expected to succeed.
            if (doc.d().objects.size() == before && before == c.fits) {
                EXPECT_TRUE(doc.lastMessage.contains(QLatin1String(c.reason))) << doc.lastMessage.toStdString();
                EXPECT_EQ(doc.d().undoStack.size(), records) << "a refusal records nothing";
            }
        }
        EXPECT_EQ(doc.d().objects.size(), c.fits);
        auto bytes = encodeProject(*doc.d().image, QString(), doc.d().objects);
        ASSERT_TRUE(bytes.ok());
        auto back = decodeProject(bytes.value);
        ASSERT_TRUE(back.ok());
        // The reader applies its own totals. If the commands let through more than it accepts, it
        // would drop something and report damage here.
        EXPECT_FALSE(back.value.damaged) << back.value.damage.toStdString();
        EXPECT_EQ(back.value.objects.size(), doc.d().objects.size());
    }

    // A new object drawn into a document with as many objects as a project holds goes again.
    Doc full;
    full.d().objects.assign(kMaxObjects, Obj());
    full.t().setTool(Tool::Shape);
    full.drag({10, 10}, {90, 90});
    EXPECT_EQ(full.d().objects.size(), size_t(kMaxObjects));
    EXPECT_TRUE(full.lastMessage.contains(QStringLiteral("more than %1 objects").arg(kMaxObjects)))
        << full.lastMessage.toStdString();
    // The record taken when the drag began has to go together with the refused object, or undo
    // would have a step that changes nothing.
    EXPECT_TRUE(full.d().undoStack.empty());

    // Lifting the selected pixels makes a picture: not when the pictures leave no room for it.
    Doc lift;   // 400 × 300: the whole picture selected is 120 000 pixels
    Obj held = pictureObject();
    held.image = MakeRasterPtr(Raster(3000, 3190, 0xFF2080C0));
    // Each held picture has 3000 × 3190 = 9 570 000 pixels, seven make 66 990 000, and the limit
    // of 64 × 1024 × 1024 is 67 108 864. The selection's 120 000 pixels are 1136 more than what is
    // left.
    lift.d().objects.assign(7, held);   // 118 864 pixels short of 64 Mpx
    lift.t().setTool(Tool::Selection);
    lift.t().invertImageSelection();
    ASSERT_TRUE(lift.d().hasImageSelection);
    const RasterPtr image = lift.d().image;
    lift.drag({200, 150}, {250, 180});
    EXPECT_EQ(lift.d().objects.size(), 7u);
    // The room is checked before the hole is cut: the raster is still the same one, so a refused
    // lift loses no pixels.
    EXPECT_EQ(lift.d().image, image);
    EXPECT_TRUE(lift.d().undoStack.empty());
    EXPECT_TRUE(lift.lastMessage.contains(QStringLiteral("megapixels"))) << lift.lastMessage.toStdString();
}

// Copied files that are no picture are refused with the reason; their names never become a text
// object (a long list of them took seconds to lay out).
TEST(Tools, CopiedFilesThatAreNoPictureAreRefused)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    // Opening a pipe for reading waits until something writes to it, so the kind of file has to be
    // checked before it is opened.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plain words, no picture");
    }
    struct Case {
        const char* what;
        QList<QUrl> urls;
        const char* reason;
    };
    // The pipe comes first, and its reason is the one reported. The 400 names behind it do not
    // exist on disk; they are there for their length as text.
    QList<QUrl> manyAfterPipe{QUrl::fromLocalFile(pipe)};
    for (int i = 0; i < 400; ++i)
        manyAfterPipe << QUrl::fromLocalFile(dir.filePath(QStringLiteral("some/long/folder/name/file%1.png").arg(i)));
    const Case cases[] = {
        {"a pipe, then many names", manyAfterPipe, "not a regular file"},
        {"a folder", {QUrl::fromLocalFile(dir.path())}, "not a regular file"},
        {"a text file", {QUrl::fromLocalFile(notes)}, "not an image"},
        {"a missing file", {QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png")))}, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc;
        QMimeData data;
        data.setUrls(c.urls);
        // QMimeData offers a list of URLs as text as well, so the paste has to settle the files
        // first and must not fall through to pasting text when they fail.
        doc.t().pasteFrom(&data, {100, 100});
        EXPECT_TRUE(doc.d().objects.empty());
        EXPECT_TRUE(doc.d().undoStack.empty());
        EXPECT_TRUE(doc.lastMessage.contains(QLatin1String(c.reason))) << doc.lastMessage.toStdString();
    }
}

// A picture refused for its size says so, whichever way it is offered.
TEST(Tools, PicturesTooLargeToPasteSaySo)
{
    // A PNG claiming 30000 × 30000 pixels: its header chunk, a data chunk of nothing, the end.
    auto chunk = [](const char* type, const QByteArray& data) {
        // A PNG checksum covers the chunk's type and data but not its length, so these two are
        // joined first.
        const QByteArray body = QByteArray(type) + data;
        // The bitwise CRC-32 that PNG uses: it starts with all bits set, takes in the lowest bit
        // first and is inverted at the end.
        uint32_t crc = 0xFFFFFFFFu;
        for (char ch : body) {
            crc ^= uint8_t(ch);
            for (int k = 0; k < 8; ++k)
                crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        crc = ~crc;
        QByteArray out;
        for (uint32_t v : {uint32_t(data.size()), 0u})
            for (int shift : {24, 16, 8, 0})
                out += char((v >> shift) & 0xFF);
        // The loop above wrote eight bytes, the length and then a zero, most significant byte
        // first. Only the first four, the length, are kept.
        out.truncate(4);
        out += body;
        for (int shift : {24, 16, 8, 0})
            out += char((crc >> shift) & 0xFF);
        return out;
    };
    // With correct checksums and an end chunk, the claimed size is what stands out, so the message
    // can name the dimensions and not merely a picture that cannot be read.
    const QByteArray huge = QByteArray("\x89PNG\r\n\x1a\n", 8) +
                            chunk("IHDR", QByteArray::fromHex("0000753000007530" "0806000000")) +
                            chunk("IDAT", QByteArray()) + chunk("IEND", QByteArray());
    struct Case {
        const char* what;
        const char* format;
    };
    for (const Case& c : {Case{"as PNG", "image/png"}, Case{"as another picture type", "image/x-png"}}) {
        SCOPED_TRACE(c.what);
        Doc doc;
        QMimeData data;
        data.setData(QString::fromLatin1(c.format), huge);
        doc.t().pasteFrom(&data, {100, 100});
        EXPECT_TRUE(doc.d().objects.empty());
        EXPECT_TRUE(doc.lastMessage.contains(QStringLiteral("too large to paste (30000 × 30000 pixels)")))
            << doc.lastMessage.toStdString();
    }
}

TEST(Tools, CopyWithNothingSelectedSaysWhetherTheCanvasGrew)
{
    Doc doc;
    doc.t().copy();
    EXPECT_EQ(doc.lastMessage, QStringLiteral("Copied the whole image to the clipboard"));
    Obj arrow = doc.ts.style(Tool::Arrow);
    arrow.kind = Kind::Arrow;
    // The arrow ends at x = 600, 200 pixels past the right edge of the 400 pixel wide picture, so
    // the copy has to grow to contain it.
    arrow.x1 = 100; arrow.y1 = 100; arrow.x2 = 600; arrow.y2 = 100;
    doc.d().objects.push_back(arrow);
    doc.t().copy();
    EXPECT_EQ(doc.lastMessage, QStringLiteral("Copied the whole image (grown to fit your annotations) to the clipboard"));
    // Reads the clipboard back to check the picture itself and not just the message.
    auto pasted = ImageFromMimeData(QGuiApplication::clipboard()->mimeData());
    ASSERT_TRUE(pasted.ok());
    EXPECT_GT(pasted.value.width(), 600);
}

} // namespace

namespace {

TEST(Tools, EraseAlongTheDragInOneRecord)
{
    Doc doc;
    doc.t().setTool(Tool::Erase);
    // Ten steps put the pointer every 10 pixels from x 50 to 150, so it passes over (100, 50). The
    // point 50 pixels further down stays out of reach.
    doc.drag({50, 50}, {150, 50}, Qt::NoModifier, 10);
    EXPECT_EQ(doc.d().image->pixel(100, 50), 0u);
    EXPECT_EQ(doc.d().image->pixel(100, 100), 0xFF808080u);
    // The moves all change pixels, but they share one record, so a single undo restores the whole
    // stroke.
    ASSERT_EQ(doc.d().undoStack.size(), 1u);
    doc.t().undoCommand();
    EXPECT_EQ(doc.d().image->pixel(100, 50), 0xFF808080u);
}

TEST(Tools, CutOutStripDirection)
{
    struct Case {
        QPointF from, to;
        int direction;
        QSize size;
    };
    // Direction 0 picks the strip by the longer side of the drag: 50 across and 10 down removes 50
    // columns, 10 across and 80 down removes 80 rows. Direction 2 keeps to columns even for the
    // second drag, so only its 10 columns go.
    const Case cases[] = {
        {{100, 50}, {150, 60}, 0, {350, 300}},    // mostly across: columns go
        {{100, 50}, {110, 130}, 0, {400, 220}},   // mostly down: rows go
        {{100, 50}, {110, 130}, 2, {390, 300}},   // forced vertical
        {{100, 50}, {101, 50}, 0, {400, 300}},    // shorter than 2 pixels: nothing
    };
    for (const Case& c : cases) {
        Doc doc;
        doc.t().setTool(Tool::CutOut);
        // With cutEdge at 0 the new size is the old one less the strip, which is what the sizes in
        // the table count on.
        doc.t().options.cutEdge = 0;
        doc.t().options.cutDirection = c.direction;
        doc.drag(c.from, c.to);
        EXPECT_EQ(QSize(doc.d().image->width(), doc.d().image->height()), c.size)
            << c.from.x() << "," << c.from.y() << " → " << c.to.x() << "," << c.to.y();
    }
}

} // namespace
