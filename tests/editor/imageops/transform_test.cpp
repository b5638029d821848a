// Rotate, flip and crop: the pixels move as the menu says and every object stays on the image
// feature it marks.
#include "TestDoc.h"
#include "editor/model/Geometry.h"

#include <algorithm>
#include <functional>

using namespace testdoc;

namespace {

constexpr int W = 40, H = 30;

Obj Make(uint32_t kind, float x1, float y1, float x2, float y2)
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
    std::vector<Obj> v;
    Obj arrow = Make(Kind::Arrow, 8.5f, 6.5f, 20.5f, 15.5f);
    arrow.hasControl = true; arrow.cx = 12.5f; arrow.cy = 18.5f;
    v.push_back(arrow);
    v.push_back(Make(Kind::Line, 7.5f, 20.5f, 22.5f, 7.5f));
    Obj pen = Make(Kind::Pen, 9.5f, 9.5f, 18.5f, 19.5f);
    pen.points = {{9.5f, 9.5f}, {10.5f, 12.5f}, {18.5f, 19.5f}};
    v.push_back(pen);
    v.push_back(Make(Kind::Shape, 8, 6, 16, 12));
    Obj callout = Make(Kind::Callout, 10, 14, 20, 20);
    callout.hasControl = true; callout.cx = 23.5f; callout.cy = 8.5f;
    v.push_back(callout);
    v.push_back(Make(Kind::Text, 12, 5, 22, 9));
    v.push_back(Make(Kind::Step, 6, 16, 9, 19));
    v.push_back(Make(Kind::Stamp, 19, 17, 24, 21));
    v.push_back(Make(Kind::Blur, 14, 10, 24, 14));
    Obj picture = Make(Kind::Image, 6, 5, 10, 9);
    picture.image = MakeRasterPtr(UniqueImage(2, 1));
    v.push_back(picture);
    return v;
}

// The features an object marks: the pixels under its points in order (a box's corners, whose
// order normalising may change, as a sorted set).
std::vector<uint32_t> Features(const Raster& img, const Obj& o)
{
    std::vector<uint32_t> f;
    if (isBoxKind(o.kind)) {
        for (double x : {o.x1 + 0.5, o.x2 - 0.5})
            for (double y : {o.y1 + 0.5, o.y2 - 0.5})
                f.push_back(Feature(img, x, y));
        std::sort(f.begin(), f.end());
    } else {
        f.push_back(Feature(img, o.x1, o.y1));
        f.push_back(Feature(img, o.x2, o.y2));
    }
    if (o.hasControl)
        f.push_back(Feature(img, o.cx, o.cy));
    for (const ObjPoint& p : o.points)
        f.push_back(Feature(img, p.x, p.y));
    return f;
}

struct Op {
    const char* name;
    std::function<Status(Editor&)> run;
};

const std::vector<Op>& Operations()
{
    static const std::vector<Op> ops = {
        {"rotate left", [](Editor& e) { return rotateDoc(e, Rotation::Left); }},
        {"rotate right", [](Editor& e) { return rotateDoc(e, Rotation::Right); }},
        {"rotate 180", [](Editor& e) { return rotateDoc(e, Rotation::Half); }},
        {"flip horizontal", [](Editor& e) { return rotateDoc(e, Rotation::FlipHorizontal); }},
        {"flip vertical", [](Editor& e) { return rotateDoc(e, Rotation::FlipVertical); }},
        {"crop", [](Editor& e) { return cropTo(e, QRectF(5.3, 4.7, 20, 18)); }},
        {"crop drawn backwards", [](Editor& e) { return cropTo(e, QRectF(25.3, 22.7, -20, -18)); }},
        {"crop past the top-left", [](Editor& e) { return cropTo(e, QRectF(-7, -3, 33, 26)); }},
        {"crop past the bottom-right", [](Editor& e) { return cropTo(e, QRectF(4, 3, 50, 40)); }},
        {"cut out columns before the objects", [](Editor& e) { return cutOut(e, 1, 5, true, CutEdge::Straight); }},
        {"cut out rows above, drawn upwards", [](Editor& e) { return cutOut(e, 4, -3, false, CutEdge::Straight); }},
        {"cut out a wavy strip past the objects", [](Editor& e) { return cutOut(e, 32, 36, true, CutEdge::Wave); }},
        {"cut out sawtooth rows below", [](Editor& e) { return cutOut(e, 29, 27, false, CutEdge::Sawtooth); }},
    };
    return ops;
}

} // namespace

TEST(ImageOps, ObjectsStayOnTheirFeatures)
{
    for (const Op& op : Operations()) {
        auto e = newEditor(UniqueImage(W, H));
        e->objects = Objects();
        const RasterPtr before = e->image;
        ASSERT_TRUE(op.run(*e).ok()) << op.name;
        ASSERT_NE(e->image, before) << op.name;
        const std::vector<Obj> objects = Objects();
        ASSERT_EQ(e->objects.size(), objects.size());
        for (size_t i = 0; i < e->objects.size(); ++i) {
            const Obj& was = objects[i];
            const Obj& now = e->objects[i];
            EXPECT_EQ(Features(*e->image, now), Features(*before, was))
                << op.name << ", " << kKindNames[was.kind];
            if (isBoxKind(now.kind)) {
                EXPECT_TRUE(now.x1 <= now.x2 && now.y1 <= now.y2) << op.name << ", " << kKindNames[was.kind];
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
                const QPointF to = rotatePoint(QPointF(x + 0.5, y + 0.5), c.op, 7, 5);
                EXPECT_EQ(Feature(r, to.x(), to.y()), img.pixel(x, y)) << c.op << " at " << x << "," << y;
            }
    }
    // A size past the tiles, so the tiled rotation's edges are covered too.
    const Raster big = UniqueImage(131, 67);
    for (int op : {Rotation::Left, Rotation::Right}) {
        const Raster r = rotateRaster(big, op);
        for (int y = 0; y < 67; y += 11)
            for (int x = 0; x < 131; x += 13) {
                const QPointF to = rotatePoint(QPointF(x + 0.5, y + 0.5), op, 131, 67);
                EXPECT_EQ(Feature(r, to.x(), to.y()), big.pixel(x, y)) << op;
            }
    }

    auto e = newEditor(UniqueImage(W, H));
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
        auto e = newEditor(UniqueImage(W, H));
        Obj picture = Make(Kind::Image, 0, 0, W, H);
        picture.image = e->image;   // the object shows the document itself
        Obj blur = Make(Kind::Blur, 1, 1, 5, 5);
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
    const std::pair<int, int> pairs[] = {
        {Rotation::Right, Rotation::Left}, {Rotation::Left, Rotation::Right}, {Rotation::Half, Rotation::Half},
        {Rotation::FlipHorizontal, Rotation::FlipHorizontal}, {Rotation::FlipVertical, Rotation::FlipVertical},
    };
    for (auto [there, back] : pairs) {
        auto e = newEditor(UniqueImage(W, H));
        e->objects = Objects();
        const Raster original = *e->image;
        ASSERT_TRUE(rotateDoc(*e, there).ok());
        ASSERT_TRUE(rotateDoc(*e, back).ok());
        EXPECT_TRUE(*e->image == original) << there;
        for (size_t i = 0; i < e->objects.size(); ++i) {
            Obj want = Objects()[i];
            want.image = e->objects[i].image;   // a new picture with the same pixels
            EXPECT_TRUE(SameGeometry(e->objects[i], want)) << there << ", " << kKindNames[want.kind];
        }
        EXPECT_TRUE(*e->objects.back().image == *Objects().back().image) << there;
    }
}

TEST(ImageOps, RecordsTheStateBeforeAndClearsWhatNoLongerFits)
{
    for (const Op& op : Operations()) {
        auto e = BusyDoc(UniqueImage(W, H));
        e->objects = Objects();
        const Snapshot before(*e);
        ASSERT_TRUE(op.run(*e).ok()) << op.name;
        ASSERT_EQ(e->undoStack.size(), before.undo + 1) << op.name;
        const UndoRecord& r = e->undoStack.back();
        EXPECT_EQ(r.image, before.image) << op.name;            // shared, not copied
        EXPECT_TRUE(*before.image == before.pixels) << op.name; // and never changed
        ASSERT_EQ(r.objects.size(), before.objects.size());
        for (size_t i = 0; i < r.objects.size(); ++i)
            EXPECT_TRUE(SameGeometry(r.objects[i], before.objects[i])) << op.name;
        EXPECT_TRUE(e->redoStack.empty()) << op.name;
        EXPECT_TRUE(e->dirty) << op.name;
        EXPECT_NE(e->imageVersion, before.version) << op.name;
        EXPECT_FALSE(e->hasImageSelection) << op.name;
        EXPECT_TRUE(e->selectionMask.empty()) << op.name;
        EXPECT_FALSE(e->cropPending) << op.name;
    }

    // The history keeps the newest 60 records.
    auto e = newEditor(UniqueImage(W, H));
    RasterPtr second;
    for (int i = 0; i < 70; ++i) {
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
    const Op refused[] = {
        {"rotation -1", [](Editor& e) { return rotateDoc(e, -1); }},
        {"rotation 5", [](Editor& e) { return rotateDoc(e, 5); }},
        {"crop of zero size", [](Editor& e) { return cropTo(e, QRectF(3, 3, 0, 0)); }},
        {"crop 1.4 wide", [](Editor& e) { return cropTo(e, QRectF(3, 3, 1.4, 10)); }},
        {"crop 1 high", [](Editor& e) { return cropTo(e, QRectF(3, 3, 10, -1)); }},
        {"crop right of the image", [](Editor& e) { return cropTo(e, QRectF(W, 0, 10, 10)); }},
        {"crop above the image", [](Editor& e) { return cropTo(e, QRectF(0, -10, 10, 10)); }},
        {"crop far away", [](Editor& e) { return cropTo(e, QRectF(-1e12, -1e12, 10, 10)); }},
        {"crop of a billion pixels a side", [](Editor& e) { return cropTo(e, QRectF(0, 0, 1e9, 1e9)); }},
        {"crop past the pixel budget", [](Editor& e) { return cropTo(e, QRectF(0, 0, 30000, 30000)); }},
        {"crop with NaN", [nan](Editor& e) { return cropTo(e, QRectF(nan, 0, 10, 10)); }},
        {"crop with infinity", [inf](Editor& e) { return cropTo(e, QRectF(0, 0, inf, 10)); }},
        {"cut out nothing", [](Editor& e) { return cutOut(e, 7, 7, true, CutEdge::Straight); }},
        {"cut out right of the image", [](Editor& e) { return cutOut(e, W, W + 10, true, CutEdge::Wave); }},
        {"cut out above the image", [](Editor& e) { return cutOut(e, INT32_MIN, 0, false, CutEdge::Straight); }},
        {"cut out every column", [](Editor& e) { return cutOut(e, -5, W, true, CutEdge::Straight); }},
        {"cut out every row", [](Editor& e) { return cutOut(e, INT32_MAX, INT32_MIN, false, CutEdge::Wave); }},
        {"cut out with edge 3", [](Editor& e) { return cutOut(e, 2, 4, true, kCutEdgeCount); }},
        {"cut out with edge -1", [](Editor& e) { return cutOut(e, 2, 4, false, -1); }},
    };
    for (const Op& op : refused) {
        auto e = BusyDoc(UniqueImage(W, H));
        e->objects = Objects();
        const Snapshot before(*e);
        const Status s = op.run(*e);
        EXPECT_FALSE(s.ok()) << op.name;
        EXPECT_FALSE(s.error.isEmpty()) << op.name;
        before.ExpectUnchanged(*e, op.name);
    }
}

TEST(CutOut, ObjectsAfterTheStripMoveBackAndThoseInsideGoToItsStart)
{
    // Columns 100–139 out of 500: arrows centred at 300 and 120 end up at 260 and 100, one at 50
    // stays. The same strip as rows.
    for (bool vertical : {true, false}) {
        auto e = newEditor(vertical ? Raster(500, 80, 0xFF808080) : Raster(80, 500, 0xFF808080));
        auto arrow = [vertical](float centre) {
            return vertical ? Make(Kind::Arrow, centre - 10, 20, centre + 10, 60)
                            : Make(Kind::Arrow, 20, centre - 10, 60, centre + 10);
        };
        e->objects = {arrow(300), arrow(120), arrow(50), arrow(140)};
        ASSERT_TRUE(cutOut(*e, 140, 100, vertical, CutEdge::Straight).ok());
        EXPECT_EQ(vertical ? e->image->width() : e->image->height(), 460);
        EXPECT_EQ(vertical ? e->image->height() : e->image->width(), 80);
        const float want[] = {260, 100, 50, 100};
        for (size_t i = 0; i < 4; ++i) {
            const QPointF c = bounds(e->objects[i]).center();
            EXPECT_FLOAT_EQ(float(vertical ? c.x() : c.y()), want[i]) << i << (vertical ? " vertical" : " horizontal");
            EXPECT_FLOAT_EQ(float(vertical ? c.y() : c.x()), 40) << i;
        }
    }
}
