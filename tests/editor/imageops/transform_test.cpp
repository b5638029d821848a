// Rotate, flip and crop: the pixels move as the menu says and every object stays on the image
// feature it marks.
#include "TestDoc.h"
#include "common/ImageFiles.h"
#include "editor/model/Geometry.h"

#include <algorithm>
#include <functional>

using namespace testdoc;

namespace {

// Width and height differ, so an operation that mixes up the two axes, or forgets that a quarter
// turn swaps them, gives a wrong size or reads the wrong pixels. The objects and operations below
// are laid out for these values; changing them can push objects out of the area kept.
constexpr int W = 40, H = 30;

// The coordinates are stored in the order given, without sorting, so box kinds must be passed with
// the smaller x and y first. Features() and the ordering check in ObjectsStayOnTheirFeatures rely
// on that.
Obj Make(Kind kind, float x1, float y1, float x2, float y2)
{
    Obj o;
    o.kind = kind;
    o.x1 = x1; o.y1 = y1; o.x2 = x2; o.y2 = y2;
    return o;
}

// One object of every geometry: arrow and line ends and curve handles on pixel centres, box
// corners on pixel edges, a callout tail, freehand points. All inside (5, 4)–(25, 22), the area
// the crops below keep.
std::vector<Obj> Objects()
{
    // The list is built anew on each call. Tests put one copy into the document and call again for
    // an untouched copy to compare with, index by index, so the order must not depend on anything
    // outside this function.
    std::vector<Obj> v;
    Obj arrow = Make(Kind::Arrow, 8.5f, 6.5f, 20.5f, 15.5f);
    arrow.hasControl = true; arrow.cx = 12.5f; arrow.cy = 18.5f;
    v.push_back(arrow);
    v.push_back(Make(Kind::Line, 7.5f, 20.5f, 22.5f, 7.5f));
    Obj pen = Make(Kind::Pen, 9.5f, 9.5f, 18.5f, 19.5f);
    // The first and last points repeat the object's two end points, so a transformation that moves
    // only x1…y2, or only the list, is noticed by Features(), which reads both.
    pen.points = {{9.5f, 9.5f}, {10.5f, 12.5f}, {18.5f, 19.5f}};
    v.push_back(pen);
    v.push_back(Make(Kind::Shape, 8, 6, 16, 12));
    Obj callout = Make(Kind::Callout, 10, 14, 20, 20);
    // The tail's tip lies outside the box, above and to the right of it, so it has to be moved as
    // a point of its own and cannot be derived from the corners.
    callout.hasControl = true; callout.cx = 23.5f; callout.cy = 8.5f;
    v.push_back(callout);
    v.push_back(Make(Kind::Text, 12, 5, 22, 9));
    v.push_back(Make(Kind::Step, 6, 16, 9, 19));
    v.push_back(Make(Kind::Stamp, 19, 17, 24, 21));
    v.push_back(Make(Kind::Blur, 14, 10, 24, 14));
    Obj picture = Make(Kind::Image, 6, 5, 10, 9);
    // Each call makes a new raster. Two results of Objects() therefore hold equal pictures under
    // different pointers, and a comparison has to look at the pixels.
    picture.image = MakeRasterPtr(UniqueImage(2, 1));
    // The picture object stays last, because TurningBackRestoresEverythingExactly reaches it
    // through back().
    v.push_back(picture);
    return v;
}

// The features an object marks: the pixels under its points in order (a box's corners, whose
// order normalising may change, as a sorted set).
std::vector<uint32_t> Features(const Raster& img, const Obj& o)
{
    std::vector<uint32_t> f;
    if (isBoxKind(o.kind)) {
        // Box corners lie on pixel edges, so half a pixel inwards is the centre of the corner
        // pixel. The shape from x = 8 to 16 reads at 8.5 and 15.5, columns 8 and 15. This needs x1
        // < x2 and y1 < y2; with swapped corners the samples would fall outside the box.
        for (double x : {o.x1 + 0.5, o.x2 - 0.5})
            for (double y : {o.y1 + 0.5, o.y2 - 0.5})
                f.push_back(Feature(img, x, y));
        // A half turn sends the top-left corner's pixel to the bottom right, so the same four
        // values come back in another order. Sorting removes that difference while still requiring
        // the same four pixels.
        std::sort(f.begin(), f.end());
    } else {
        f.push_back(Feature(img, o.x1, o.y1));
        f.push_back(Feature(img, o.x2, o.y2));
    }
    // Added after the sort, so the control point is compared with the control point and cannot be
    // mistaken for one of the corners.
    if (o.hasControl)
        f.push_back(Feature(img, o.cx, o.cy));
    for (const ObjPoint& p : o.points)
        f.push_back(Feature(img, p.x, p.y));
    return f;
}

// One named operation on a document, run by the table-driven tests below. `run` is a std::function
// because some refused operations capture a value such as NaN; `image` is a plain function pointer
// and takes only functions or lambdas without captures.
struct Op {
    const char* name;
    std::function<Status(Document&)> run;
    Raster (*image)() = nullptr;   // the picture to start from; UniqueImage(W, H) when null
};

Raster StartImage(const Op& op) { return op.image ? op.image() : UniqueImage(W, H); }

// UniqueImage with a 3-pixel frame of near-white (within 8 of the white top-left pixel on every
// channel), clear of the objects, for auto trim.
Raster FramedImage()
{
    Raster r = UniqueImage(W, H);
    // The frame alternates white where x + y is odd with a value whose channels are 6, 5, 4 and 3
    // below 255, all under the limit of 8. What remains is the 34 × 24 block starting at (3, 3).
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < 3 || y < 3 || x >= W - 3 || y >= H - 3)
                r.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xF9FAFBFC);
    // 0 + 0 is even, so the loop gave this pixel the off-white value. Trimming compares with the
    // top-left pixel, so it is set back to pure white to make the distances in the frame count
    // from 255.
    r.setPixel(0, 0, 0xFFFFFFFF);
    return r;
}

const std::vector<Op>& Operations()
{
    // Built on the first call and shared by the tests that loop over it. An entry must succeed on
    // its start picture, replace the image, and keep the area the objects occupy. The backwards
    // crop names the same rectangle as the one before it: 25.3 − 20 = 5.3 and 22.7 − 18 = 4.7. The
    // 26 × 23 canvas keeps columns 0–25 and rows 0–22, just enough for objects ending at (25, 22).
    static const std::vector<Op> ops = {
        {"rotate left", [](Document& e) { return rotateDoc(e, Rotation::Left); }},
        {"rotate right", [](Document& e) { return rotateDoc(e, Rotation::Right); }},
        {"rotate 180", [](Document& e) { return rotateDoc(e, Rotation::Half); }},
        {"flip horizontal", [](Document& e) { return rotateDoc(e, Rotation::FlipHorizontal); }},
        {"flip vertical", [](Document& e) { return rotateDoc(e, Rotation::FlipVertical); }},
        {"crop", [](Document& e) { return cropTo(e, QRectF(5.3, 4.7, 20, 18)); }},
        {"crop drawn backwards", [](Document& e) { return cropTo(e, QRectF(25.3, 22.7, -20, -18)); }},
        {"crop past the top-left", [](Document& e) { return cropTo(e, QRectF(-7, -3, 33, 26)); }},
        {"crop past the bottom-right", [](Document& e) { return cropTo(e, QRectF(4, 3, 50, 40)); }},
        {"cut out columns before the objects", [](Document& e) { return cutOut(e, 1, 5, true, CutEdge::Straight); }},
        {"cut out rows above, drawn upwards", [](Document& e) { return cutOut(e, 4, -3, false, CutEdge::Straight); }},
        {"cut out a wavy strip past the objects", [](Document& e) { return cutOut(e, 32, 36, true, CutEdge::Wave); }},
        {"cut out sawtooth rows below", [](Document& e) { return cutOut(e, 29, 27, false, CutEdge::Sawtooth); }},
        {"auto trim", [](Document& e) { return autoTrim(e); }, FramedImage},
        {"canvas size, centre", [](Document& e) { return resizeCanvas(e, W + 11, H + 6, CanvasAnchor::Center); }},
        {"canvas size, smaller, top", [](Document& e) { return resizeCanvas(e, W - 7, H - 4, CanvasAnchor::Top); }},
        {"canvas size, left", [](Document& e) { return resizeCanvas(e, W + 3, H - 5, CanvasAnchor::Left); }},
        {"canvas size, top-left", [](Document& e) { return resizeCanvas(e, 26, 23, CanvasAnchor::TopLeft); }},
        // The arrows' heads and shadows reach past the top-left corner.
        {"expand canvas to fit", [](Document& e) { return expandCanvasToFit(e); }},
    };
    return ops;
}

} // namespace

TEST(ImageOps, ObjectsStayOnTheirFeatures)
{
    for (const Op& op : Operations()) {
        auto e = newDocument(StartImage(op));
        e->objects = Objects();
        // Holding the pointer keeps the old raster alive after the operation installs a new one,
        // so the original features can still be read from it. It also lets the test check that the
        // image really was replaced; otherwise an operation that did nothing would pass.
        const RasterPtr before = e->image;
        ASSERT_TRUE(op.run(*e).ok()) << op.name;
        ASSERT_NE(e->image, before) << op.name;
        const std::vector<Obj> objects = Objects();
        ASSERT_EQ(e->objects.size(), objects.size());
        for (size_t i = 0; i < e->objects.size(); ++i) {
            const Obj& was = objects[i];
            const Obj& now = e->objects[i];
            EXPECT_EQ(Features(*e->image, now), Features(*before, was))
                << op.name << ", " << kindName(was.kind);
            // Only boxes need ordered corners. An arrow's or a line's ends have a direction, and a
            // flip may rightly leave x1 greater than x2.
            if (isBoxKind(now.kind)) {
                EXPECT_TRUE(now.x1 <= now.x2 && now.y1 <= now.y2) << op.name << ", " << kindName(was.kind);
            }
        }
    }
}

TEST(ImageOps, PixelsAndSizes)
{
    // New size and where old pixel (3, 2) of a 7 × 5 image lands.
    struct Case { int op; int w, h; int x, y; } cases[] = {
        {Rotation::Left, 5, 7, 2, 3},
        {Rotation::Right, 5, 7, 2, 3},
        {Rotation::Half, 7, 5, 3, 2},
        {Rotation::FlipHorizontal, 7, 5, 3, 2},
        {Rotation::FlipVertical, 7, 5, 3, 2},
    };
    const Raster img = UniqueImage(7, 5);
    for (const Case& c : cases) {
        const Raster r = rotateRaster(img, c.op);
        ASSERT_EQ(r.width(), c.w) << c.op;
        ASSERT_EQ(r.height(), c.h) << c.op;
        // Every pixel, against the mapping of the menu's table.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // Points are continuous coordinates, so a pixel is represented by its centre,
                // which a turn maps onto another centre with no rounding in doubt. Pixel (3, 2)
                // has its centre at (3.5, 2.5); a left turn puts it at (2.5, 3.5), inside pixel
                // (2, 3).
                const QPointF to = rotatePoint(QPointF(x + 0.5, y + 0.5), c.op, 7, 5);
                EXPECT_EQ(Feature(r, to.x(), to.y()), img.pixel(x, y)) << c.op << " at " << x << "," << y;
            }
    }
    // A size past the tiles, so the tiled rotation's edges are covered too.
    const Raster big = UniqueImage(131, 67);
    for (int op : {Rotation::Left, Rotation::Right}) {
        const Raster r = rotateRaster(big, op);
        // The steps are chosen to end on the borders: 6 × 11 = 66 is the last row and 10 × 13 =
        // 130 the last column. The sample thus includes the partly filled tiles at the far edges
        // without testing all 8777 pixels.
        for (int y = 0; y < 67; y += 11)
            for (int x = 0; x < 131; x += 13) {
                const QPointF to = rotatePoint(QPointF(x + 0.5, y + 0.5), op, 131, 67);
                EXPECT_EQ(Feature(r, to.x(), to.y()), big.pixel(x, y)) << op;
            }
    }

    auto e = newDocument(UniqueImage(W, H));
    // The crop starts at column −3 and row 28 and is 6 × 4. Old pixel (0, 28) therefore lands at
    // (3, 0), and the new rows 2 and 3 stand for old rows 30 and 31, below a picture whose last
    // row is 29.
    ASSERT_TRUE(cropTo(*e, QRectF(-2.5, 28.2, 6, 4)).ok());
    ASSERT_EQ(e->image->width(), 6);
    ASSERT_EQ(e->image->height(), 4);
    EXPECT_EQ(e->image->pixel(0, 0), 0u);           // beyond the left edge: transparent
    EXPECT_EQ(e->image->pixel(3, 0), UniqueImage(W, H).pixel(0, 28));
    EXPECT_EQ(e->image->pixel(3, 2), 0u);           // below the bottom edge
}

TEST(ImageOps, PicturesOfImageObjectsTurnWithTheDocument)
{
    for (int op = 0; op < kRotationCount; ++op) {
        auto e = newDocument(UniqueImage(W, H));
        Obj picture = Make(Kind::Image, 0, 0, W, H);
        // Object and document share one raster here, and the object covers the whole image. After
        // any turn its picture must still equal the document's, pixel for pixel, and its box must
        // again run from (0, 0) to the new size.
        picture.image = e->image;   // the object shows the document itself
        Obj blur = Make(Kind::Blur, 1, 1, 5, 5);
        // The cache starts as non-null so that the null check after the turn proves it was
        // dropped. Blurred pixels computed for the old orientation would be wrong on the turned
        // image.
        blur.blurCache = std::make_shared<BlurCache>();
        e->objects = {picture, blur};
        ASSERT_TRUE(rotateDoc(*e, op).ok());
        const Obj& p = e->objects[0];
        EXPECT_TRUE(*p.image == *e->image) << op;
        EXPECT_EQ(p.x1, 0); EXPECT_EQ(p.y1, 0);
        EXPECT_EQ(p.x2, e->image->width()); EXPECT_EQ(p.y2, e->image->height());
        EXPECT_EQ(e->objects[1].blurCache, nullptr) << op;
    }
}

TEST(ImageOps, TurningBackRestoresEverythingExactly)
{
    // Each entry pairs an operation with its inverse; the half turn and the two flips undo
    // themselves.
    const std::pair<int, int> pairs[] = {
        {Rotation::Right, Rotation::Left}, {Rotation::Left, Rotation::Right}, {Rotation::Half, Rotation::Half},
        {Rotation::FlipHorizontal, Rotation::FlipHorizontal}, {Rotation::FlipVertical, Rotation::FlipVertical},
    };
    for (auto [there, back] : pairs) {
        auto e = newDocument(UniqueImage(W, H));
        e->objects = Objects();
        // This copies the raster itself, not the pointer, to have a value to compare with after
        // two turns have replaced the document's image.
        const Raster original = *e->image;
        ASSERT_TRUE(rotateDoc(*e, there).ok());
        ASSERT_TRUE(rotateDoc(*e, back).ok());
        EXPECT_TRUE(*e->image == original) << there;
        for (size_t i = 0; i < e->objects.size(); ++i) {
            Obj want = Objects()[i];
            // The picture was rebuilt by the turns, so its pointer differs from a fresh one.
            // Taking it over leaves the geometry as the thing compared; the pixels are checked
            // after the loop. No tolerance is needed, because the coordinates are multiples of 0.5
            // and subtracting them from 40 or 30 is exact in float.
            want.image = e->objects[i].image;   // a new picture with the same pixels
            EXPECT_TRUE(SameGeometry(e->objects[i], want)) << there << ", " << kindName(want.kind);
        }
        EXPECT_TRUE(*e->objects.back().image == *Objects().back().image) << there;
    }
}

TEST(ImageOps, RecordsTheStateBeforeAndClearsWhatNoLongerFits)
{
    for (const Op& op : Operations()) {
        auto e = BusyDoc(StartImage(op));
        e->objects = Objects();
        // Taken after the objects are set, so that the snapshot describes the state the undo
        // record has to hold.
        const Snapshot before(*e);
        ASSERT_TRUE(op.run(*e).ok()) << op.name;
        ASSERT_EQ(e->undoStack.size(), before.undo + 1) << op.name;
        const UndoRecord& r = e->undoStack.back();
        EXPECT_EQ(r.image, before.image) << op.name;            // shared, not copied
        // An equal pointer alone would not reveal an operation that wrote into the shared raster,
        // so the pixels are compared with the snapshot's own copy as well.
        EXPECT_TRUE(*before.image == before.pixels) << op.name; // and never changed
        ASSERT_EQ(r.objects.size(), before.objects.size());
        for (size_t i = 0; i < r.objects.size(); ++i)
            EXPECT_TRUE(SameGeometry(r.objects[i], before.objects[i])) << op.name;
        EXPECT_TRUE(e->redoStack.empty()) << op.name;
        EXPECT_TRUE(e->dirty) << op.name;
        EXPECT_NE(e->imageVersion, before.version) << op.name;
        // The mask and the pending crop describe positions on the old image. They go even after a
        // flip, which keeps the size but moves the content beneath them.
        EXPECT_FALSE(e->hasImageSelection) << op.name;
        EXPECT_TRUE(e->selectionMask.empty()) << op.name;
        EXPECT_FALSE(e->cropPending) << op.name;
    }

    // The history keeps the newest 60 records.
    auto e = newDocument(UniqueImage(W, H));
    RasterPtr second;
    for (int i = 0; i < 70; ++i) {
        // Step i records the image as it was before that step. Of the 70 records, numbers 10 to 69
        // survive, so the oldest kept one holds the image seen here. Flipping alternates between
        // two pictures, so only the pointer, not the pixels, can tell the steps apart.
        if (i == 10)
            second = e->image;
        ASSERT_TRUE(rotateDoc(*e, Rotation::FlipVertical).ok());
    }
    EXPECT_EQ(e->undoStack.size(), 60u);
    EXPECT_EQ(e->undoStack.front().image, second);
}

TEST(ImageOps, RefusalsLeaveTheDocumentAlone)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // Many entries sit right at a limit. A crop starting at x = 40 begins one column past the
    // last, and 30001 is one more than the longest side allowed. 30000 × 30000 respects the side
    // limit but breaks the pixel budget. Cutting from −5 to 40 would leave no column. The
    // INT32_MIN and INT32_MAX strips have lengths that do not fit in an int, so the range must be
    // limited before subtracting.
    const Op refused[] = {
        {"rotation -1", [](Document& e) { return rotateDoc(e, -1); }},
        {"rotation 5", [](Document& e) { return rotateDoc(e, 5); }},
        {"crop of zero size", [](Document& e) { return cropTo(e, QRectF(3, 3, 0, 0)); }},
        {"crop 1.4 wide", [](Document& e) { return cropTo(e, QRectF(3, 3, 1.4, 10)); }},
        {"crop 1 high", [](Document& e) { return cropTo(e, QRectF(3, 3, 10, -1)); }},
        {"crop right of the image", [](Document& e) { return cropTo(e, QRectF(W, 0, 10, 10)); }},
        {"crop above the image", [](Document& e) { return cropTo(e, QRectF(0, -10, 10, 10)); }},
        {"crop far away", [](Document& e) { return cropTo(e, QRectF(-1e12, -1e12, 10, 10)); }},
        {"crop of a billion pixels a side", [](Document& e) { return cropTo(e, QRectF(0, 0, 1e9, 1e9)); }},
        {"crop past the pixel budget", [](Document& e) { return cropTo(e, QRectF(0, 0, 30000, 30000)); }},
        {"crop with NaN", [nan](Document& e) { return cropTo(e, QRectF(nan, 0, 10, 10)); }},
        {"crop with infinity", [inf](Document& e) { return cropTo(e, QRectF(0, 0, inf, 10)); }},
        {"cut out nothing", [](Document& e) { return cutOut(e, 7, 7, true, CutEdge::Straight); }},
        {"cut out right of the image", [](Document& e) { return cutOut(e, W, W + 10, true, CutEdge::Wave); }},
        {"cut out above the image", [](Document& e) { return cutOut(e, INT32_MIN, 0, false, CutEdge::Straight); }},
        {"cut out every column", [](Document& e) { return cutOut(e, -5, W, true, CutEdge::Straight); }},
        {"cut out every row", [](Document& e) { return cutOut(e, INT32_MAX, INT32_MIN, false, CutEdge::Wave); }},
        {"cut out with edge 3", [](Document& e) { return cutOut(e, 2, 4, true, kCutEdgeCount); }},
        {"cut out with edge -1", [](Document& e) { return cutOut(e, 2, 4, false, -1); }},
        {"auto trim without a border", [](Document& e) { return autoTrim(e); }},
        {"resize to the same size", [](Document& e) { return scaleImage(e, W, H); }},
        {"resize to 0 wide", [](Document& e) { return scaleImage(e, 0, H); }},
        {"resize to -5 high", [](Document& e) { return scaleImage(e, W, -5); }},
        {"resize to 100000 × 100000", [](Document& e) { return scaleImage(e, 100000, 100000); }},
        {"resize to 30001 × 1", [](Document& e) { return scaleImage(e, 30001, 1); }},
        {"resize past the pixel budget", [](Document& e) { return scaleImage(e, 30000, 30000); }},
        {"canvas of the same size", [](Document& e) { return resizeCanvas(e, W, H, CanvasAnchor::Top); }},
        {"canvas 0 high", [](Document& e) { return resizeCanvas(e, W, 0, CanvasAnchor::Center); }},
        {"canvas 100000 wide", [](Document& e) { return resizeCanvas(e, 100000, H, CanvasAnchor::Center); }},
        {"canvas past the pixel budget", [](Document& e) { return resizeCanvas(e, 30000, 30000, CanvasAnchor::Left); }},
        {"canvas anchor 4", [](Document& e) { return resizeCanvas(e, W + 2, H, kCanvasAnchorCount); }},
        {"canvas anchor -1", [](Document& e) { return resizeCanvas(e, W + 2, H, -1); }},
    };
    for (const Op& op : refused) {
        auto e = BusyDoc(UniqueImage(W, H));
        e->objects = Objects();
        const Snapshot before(*e);
        const Status s = op.run(*e);
        EXPECT_FALSE(s.ok()) << op.name;
        // A refusal must come with a message, not just a failed status.
        EXPECT_FALSE(s.error.isEmpty()) << op.name;
        before.ExpectUnchanged(*e, op.name);
    }
}

TEST(CutOut, ObjectsAfterTheStripMoveBackAndThoseInsideGoToItsStart)
{
    // Columns 100–139 out of 500: arrows centred at 300 and 120 end up at 260 and 100, one at 50
    // stays. The same strip as rows.
    for (bool vertical : {true, false}) {
        auto e = newDocument(vertical ? Raster(500, 80, 0xFF808080) : Raster(80, 500, 0xFF808080));
        auto arrow = [vertical](float centre) {
            return vertical ? Make(Kind::Arrow, centre - 10, 20, centre + 10, 60)
                            : Make(Kind::Arrow, 20, centre - 10, 60, centre + 10);
        };
        e->objects = {arrow(300), arrow(120), arrow(50), arrow(140)};
        // The strip is given from its end to its start; the result must be the same as for 100 to
        // 140.
        ASSERT_TRUE(cutOut(*e, 140, 100, vertical, CutEdge::Straight).ok());
        EXPECT_EQ(vertical ? e->image->width() : e->image->height(), 460);
        EXPECT_EQ(vertical ? e->image->height() : e->image->width(), 80);
        // The arrow at 140 spans 130 to 150. Moving its ends separately would give 100 and 110, a
        // centre of 105; the expected 100 shows that an object moves as a whole, by where its
        // centre lies. At exactly 140 both rules agree: 140 − 40 = 100, the strip's start.
        const float want[] = {260, 100, 50, 100};
        for (size_t i = 0; i < 4; ++i) {
            const QPointF c = bounds(e->objects[i]).center();
            EXPECT_FLOAT_EQ(float(vertical ? c.x() : c.y()), want[i]) << i << (vertical ? " vertical" : " horizontal");
            EXPECT_FLOAT_EQ(float(vertical ? c.y() : c.x()), 40) << i;
        }
    }
}

TEST(Resize, PromptOutcome)
{
    // With `keep` set, a changed width decides the height; the height decides only if the width
    // was left at 800. So 800 × 300 gives a width of 800 × 300 / 600 = 400, while 800 × 40000
    // would need about 53333 and is refused.
    const struct {
        QSize entered; bool keep; QSize want;   // an empty want: the prompt does nothing
    } cases[] = {
        {{400, 600}, true, {400, 300}},
        {{800, 300}, true, {400, 300}},
        {{400, 300}, true, {400, 300}},           // the width rules when both changed
        {{400, 999}, true, {400, 300}},
        {{400, 600}, false, {400, 600}},
        {{800, 600}, true, {}},
        {{800, 600}, false, {}},
        {{801, 600}, true, {801, 601}},          // round(600 × 801 / 800) = round(600.75)
        {{1, 600}, true, {1, 1}},                 // round(0.75)
        {{0, 600}, true, {}},
        {{0, 600}, false, {}},
        {{800, -3}, false, {}},
        {{30000, 600}, true, {30000, 22500}},
        {{40000, 600}, true, {}},
        {{800, 40000}, true, {}},                 // the width follows past the limit
        {{INT32_MAX, 600}, true, {}},
        {{800, INT32_MIN}, true, {}},
        {{30000, 30000}, false, {30000, 30000}},  // in range for the prompt; the budget is scaleImage's
    };
    for (const auto& c : cases) {
        const Result<QSize> r = resizeOutcome(QSize(800, 600), c.entered, c.keep);
        // A default-constructed QSize is −1 × −1 and counts as empty, which is what `{}` in the
        // table relies on.
        if (c.want.isEmpty()) {
            EXPECT_FALSE(r.ok()) << c.entered.width() << "x" << c.entered.height();
        } else {
            ASSERT_TRUE(r.ok()) << c.entered.width() << "x" << c.entered.height() << ": " << r.error.toStdString();
            EXPECT_EQ(r.value, c.want) << c.entered.width() << "x" << c.entered.height();
        }
    }
}

TEST(Resize, ObjectsScaleWithTheImage)
{
    // 800 × 600 to width 400 with proportions kept halves widths and font sizes; the width alone
    // (proportions off) scales them by √0.5.
    const struct { QSize to; double g; } cases[] = {{{400, 300}, 0.5}, {{400, 600}, std::sqrt(0.5)}, {{1600, 300}, 1.0}};
    for (const auto& c : cases) {
        auto e = newDocument(Raster(800, 600, 0xFF808080));
        Obj arrow = Make(Kind::Arrow, 100, 50, 700, 550);
        arrow.width = 6;
        arrow.hasControl = true; arrow.cx = 300; arrow.cy = 20;
        Obj text = Make(Kind::Text, 40, 30, 240, 90);
        text.fontSize = 26;
        Obj pen = Make(Kind::Pen, 0, 0, 0, 0);
        // The box fields are left at zero while the points span the picture, so the points must be
        // scaled for themselves.
        pen.points = {{10, 20}, {790, 590}};
        Obj blur = Make(Kind::Blur, 10, 10, 50, 50);
        blur.blurCache = std::make_shared<BlurCache>();
        e->objects = {arrow, text, pen, blur};
        ASSERT_TRUE(scaleImage(*e, c.to.width(), c.to.height()).ok());
        ASSERT_EQ(e->image->width(), c.to.width());
        ASSERT_EQ(e->image->height(), c.to.height());
        const double sx = c.to.width() / 800.0, sy = c.to.height() / 600.0;
        const Obj& a = e->objects[0];
        EXPECT_FLOAT_EQ(a.x1, float(100 * sx)); EXPECT_FLOAT_EQ(a.y1, float(50 * sy));
        EXPECT_FLOAT_EQ(a.x2, float(700 * sx)); EXPECT_FLOAT_EQ(a.y2, float(550 * sy));
        EXPECT_FLOAT_EQ(a.cx, float(300 * sx)); EXPECT_FLOAT_EQ(a.cy, float(20 * sy));
        EXPECT_FLOAT_EQ(a.width, float(6 * c.g));
        EXPECT_FLOAT_EQ(e->objects[1].fontSize, float(26 * c.g));
        EXPECT_FLOAT_EQ(e->objects[1].x2, float(240 * sx));
        EXPECT_FLOAT_EQ(e->objects[2].points[1].x, float(790 * sx));
        EXPECT_FLOAT_EQ(e->objects[2].points[1].y, float(590 * sy));
        EXPECT_EQ(e->objects[3].blurCache, nullptr);
    }

    // On a smooth picture (red rising to the right, green downwards) every point of every object
    // still lies on the colour it marked, up to the resampling's blur.
    Raster ramp(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ramp.setPixel(x, y, 0xFF000000u | uint32_t(6 * x) << 16 | uint32_t(8 * y) << 8);
    for (QSize to : {QSize(80, 45), QSize(20, 30), QSize(120, 10)}) {
        auto e = newDocument(ramp);
        e->objects = Objects();
        ASSERT_TRUE(scaleImage(*e, to.width(), to.height()).ok());
        const std::vector<Obj> objects = Objects();
        for (size_t i = 0; i < e->objects.size(); ++i) {
            const Obj& was = objects[i];
            const Obj& now = e->objects[i];
            // The `before` and `after` lists are filled in step, so index k means the same point
            // in both. The loop below takes its count from the original's points and relies on
            // scaling keeping their number.
            std::vector<QPointF> before = {{was.x1, was.y1}, {was.x2, was.y2}}, after = {{now.x1, now.y1}, {now.x2, now.y2}};
            for (size_t k = 0; k < was.points.size(); ++k) {
                before.push_back({was.points[k].x, was.points[k].y});
                after.push_back({now.points[k].x, now.points[k].y});
            }
            for (size_t k = 0; k < before.size(); ++k) {
                const uint32_t f0 = Feature(ramp, before[k].x(), before[k].y());
                const uint32_t f1 = Feature(*e->image, after[k].x(), after[k].y());
                // A pixel of the new image spans 1 / sx old pixels: allow that much of the ramp.
                const double slackX = 6 * (0.5 + 0.5 * W / to.width()) + 1, slackY = 8 * (0.5 + 0.5 * H / to.height()) + 1;
                // The allowance grows as the image shrinks: at a width of 20 it is 6 × (0.5 + 0.5
                // × 40 / 20) + 1 = 10 levels of red, and at a width of 80 only 5.5.
                EXPECT_NEAR(int(f1 >> 16 & 0xFF), int(f0 >> 16 & 0xFF), slackX) << kindName(was.kind) << " point " << k;
                EXPECT_NEAR(int(f1 >> 8 & 0xFF), int(f0 >> 8 & 0xFF), slackY) << kindName(was.kind) << " point " << k;
            }
        }
    }
}

// The document's resampling is ResizeRaster's, whether the picture is opaque (scaled without
// premultiplying) or not.
TEST(Resize, SamePixelsAsResizeRaster)
{
    for (bool opaque : {true, false}) {
        Raster img(57, 43);
        uint32_t s = 99;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // A fixed seed gives the same noise on each run, and unsigned arithmetic wraps
                // modulo 2^32 by definition. In the translucent case the alpha comes from the same
                // numbers, so it varies from pixel to pixel.
                s = s * 1664525u + 1013904223u;
                img.setPixel(x, y, opaque ? (s | 0xFF000000u) : s);
            }
        // The sizes shrink both sides, enlarge both, and change the height alone.
        for (QSize to : {QSize(20, 15), QSize(131, 90), QSize(57, 7)}) {
            auto e = newDocument(img);
            ASSERT_TRUE(scaleImage(*e, to.width(), to.height()).ok());
            EXPECT_TRUE(*e->image == ResizeRaster(img, to.width(), to.height()))
                << (opaque ? "opaque " : "translucent ") << to.width() << "x" << to.height();
        }
    }
}

TEST(CanvasSize, AnchorsAndObjects)
{
    // The offset is where the old image's top-left corner lands. Centring an axis takes half the
    // difference: 13 − 10 = 3 gives 1, and 5 − 10 = −5 gives −2, which crops two columns on the
    // left and three on the right. Top centres only x, Left only y, and TopLeft neither.
    const struct { QSize from, to; int anchor; QPoint want; } offsets[] = {
        {{800, 600}, {1000, 800}, CanvasAnchor::Center, {100, 100}},
        {{800, 600}, {1000, 800}, CanvasAnchor::TopLeft, {0, 0}},
        {{800, 600}, {1000, 800}, CanvasAnchor::Top, {100, 0}},
        {{800, 600}, {1000, 800}, CanvasAnchor::Left, {0, 100}},
        {{10, 10}, {5, 4}, CanvasAnchor::Center, {-2, -3}},     // truncated toward zero: crops less on the left
        {{10, 10}, {13, 13}, CanvasAnchor::Center, {1, 1}},
    };
    for (const auto& c : offsets)
        EXPECT_EQ(canvasOffset(c.from, c.to, c.anchor), c.want) << c.to.width() << "x" << c.to.height() << " anchor " << c.anchor;

    // 1000 × 800 around 800 × 600, centred: the image at (100, 100), objects moved by as much,
    // the new border transparent.
    auto e = newDocument(Raster(800, 600, 0xFF102030));
    e->objects = {Make(Kind::Arrow, 10, 20, 30, 40), Make(Kind::Shape, 700, 500, 790, 590)};
    ASSERT_TRUE(resizeCanvas(*e, 1000, 800, CanvasAnchor::Center).ok());
    // The old image now covers columns 100–899 and rows 100–699. The four reads lie on either side
    // of its left and right borders, so an offset wrong by one column fails.
    EXPECT_EQ(e->image->pixel(99, 100), 0u);
    EXPECT_EQ(e->image->pixel(100, 100), 0xFF102030u);
    EXPECT_EQ(e->image->pixel(899, 699), 0xFF102030u);
    EXPECT_EQ(e->image->pixel(900, 699), 0u);
    EXPECT_EQ(e->objects[0].x1, 110); EXPECT_EQ(e->objects[0].y1, 120);
    EXPECT_EQ(e->objects[1].x2, 890); EXPECT_EQ(e->objects[1].y2, 690);
}

TEST(CanvasSize, ExpandToFitTheObjects)
{
    auto e = newDocument(Raster(100, 80, 0xFF102030));
    // A shape reaching 20 pixels past the left and 10 below; its paint margin (width 4: 2 + 2,
    // shadow 3.3 + 3) adds to that. A blur and a spotlight far away do not count.
    Obj shape = Make(Kind::Shape, -20, 30, 40, 90);
    Obj blur = Make(Kind::Blur, 500, 500, 600, 600);
    // If this counted, the canvas would have to start at −900 or further out.
    Obj spot = Make(Kind::Spotlight, -900, -900, -800, -800);
    e->objects = {shape, blur, spot};
    const QRectF pb = paintBounds(shape);
    // Partly covered pixels count in full, hence floor on the left and ceil at the bottom. QRect's
    // two corners are both inclusive, hence 99 for a width of 100 and the − 1. A left edge at
    // −26.3 would give −27 and a width of 99 + 27 + 1 = 127. The top and right stay at the image's
    // own borders, as the shape does not reach them.
    const QRect want(QPoint(int(std::floor(pb.left())), 0), QPoint(99, int(std::ceil(pb.bottom())) - 1));
    EXPECT_EQ(canvasToFit(*e), want);
    ASSERT_TRUE(expandCanvasToFit(*e).ok());
    EXPECT_EQ(e->image->width(), want.width());
    EXPECT_EQ(e->image->height(), want.height());
    // Old column 0 moves to −left, so this is the first column of the old picture and the one
    // before it is new, transparent canvas.
    EXPECT_EQ(e->image->pixel(-want.left(), 0), 0xFF102030u);
    EXPECT_EQ(e->image->pixel(-want.left() - 1, 0), 0u);
    EXPECT_EQ(e->objects[0].x1, -20 - want.left());
    // The blur had no say in the new size but still moves with the image, or it would cover a
    // different part of it.
    EXPECT_EQ(e->objects[1].x1, 500 - want.left());

    // Now everything fits: nothing to do, nothing recorded.
    const size_t undo = e->undoStack.size();
    EXPECT_FALSE(expandCanvasToFit(*e).ok());
    EXPECT_EQ(e->undoStack.size(), undo);

    // Objects at the far end of the coordinate range would need a canvas past the side limit.
    auto far = BusyDoc(Raster(100, 80, 0xFF102030));
    // A canvas reaching x = 60000 would be wider than the 30000 pixels a side may have.
    far->objects = {Make(Kind::Shape, 60000, 10, 60010, 20)};
    const Snapshot before(*far);
    EXPECT_FALSE(expandCanvasToFit(*far).ok());
    before.ExpectUnchanged(*far, "expand to a far object");
}

TEST(CanvasColour, FillsWhatIsNotOpaque)
{
    // The alphas cover opaque, about half, zero with colour left in the other channels, and the
    // two values next to the extremes, where rounding errors would show.
    const uint32_t px[] = {0xFF123456, 0x80FF0000, 0x00ABCDEF, 0x01000000, 0xFE00FF00};
    auto e = newDocument(Raster::fromPixels(px, 5, 1, 20));
    const RasterPtr before = e->image;
    ASSERT_TRUE(canvasColour(*e, 0x00FFFFFF).ok());   // the colour's own alpha does not matter
    // c × a div 255 + 255 × (255 − a) div 255, channel by channel.
    const uint32_t want[] = {0xFF123456, 0xFFFF7F7F, 0xFFFFFFFF, 0xFFFEFEFE, 0xFF01FF01};
    // For 0x80FF0000 red is 255 × 128 / 255 + 127 = 255, and green is 0 + 127 = 0x7F. At alpha 0
    // the stored colour has no effect and white remains. The two parts are divided separately and
    // cannot add up to more than 255, since a + (255 − a) = 255.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(e->image->pixel(i, 0), want[i]) << i;
    ASSERT_EQ(e->undoStack.size(), 1u);
    EXPECT_EQ(e->undoStack.back().image, before);
    EXPECT_EQ(before->pixel(1, 0), 0x80FF0000u);
}
