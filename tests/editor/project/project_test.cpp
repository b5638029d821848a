/*
 * Checks the project format from both sides: what the writer produces must read back unchanged,
 * and bytes built by hand or damaged on purpose must read by fixed rules. Most objects come from
 * Full, go through Encode and decodeProject, and end in ExpectSameBits, which compares them field
 * by field. The layout is magic, version, a PNG with its length, a counted title, an object count
 * and the objects; the damage offsets are worked out from it. A fault up to the end of the base
 * picture makes the file unreadable, while a loss inside later fields still opens it with the
 * damaged flag set. The last tests use real files, flattening and a folder of stored inputs.
 */
#include "common/ImageFiles.h"
#include "editor/model/Geometry.h"
#include "editor/model/ToolState.h"
#include "editor/project/Project.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <cstring>

namespace {

// Floats are compared by their bits because == calls -0.0 and 0.0 equal and would hide a lost
// sign.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

// A repeatable picture whose pixels depend on position and seed, alpha included. With seed 0,
// pixel (0, 0) is 0 and pixel (1, 0) is 7919 = 0x00001EEF: colour under zero alpha, which must
// survive the PNG as well.
Raster Picture(int w, int h, uint32_t seed)
{
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y, (seed * 2654435761u) ^ uint32_t(x * 7919 + y * 104729));
    return r;
}

// An object with every field away from its default, different for each seed, within the ranges
// a reader keeps (editor/model/Limits.h; values outside are clamped, see hostile_project_test).
Obj Full(Kind kind, int seed)
{
    Obj o;
    o.kind = kind;
    o.x1 = 1.25f + seed; o.y1 = -2.5f; o.x2 = 300.125f; o.y2 = 1e-7f * seed;
    o.cx = -0.0f; o.cy = FromBits(0x3F801234u);   // negative zero and every mantissa bit survive
    // Even seeds have a control point and odd ones don't, so a run over several seeds covers both
    // values.
    o.hasControl = seed % 2 == 0;
    o.points = {{0.1f, 0.2f}, {float(seed), -3.75f}, {65000.5f, -1e-30f}};
    // The text colour has zero alpha but non-zero channels, so a reader that drops the colour of
    // transparent values is noticed.
    o.strokeColor = 0x12345678u + seed; o.fillColor = 0x80FF0000u; o.textColor = 0x00ABCDEFu;
    o.width = 7.5f; o.opacity = 0.333f; o.shadow = false;
    o.shapeStyle = 7; o.startHead = 4; o.endHead = 3; o.tapered = true; o.dash = 2; o.highlighter = -5;
    // The text mixes a line break, a character that takes two UTF-16 units and half of such a
    // pair. The half survives only if the units are stored as they are; a conversion to UTF-8 and
    // back would replace it.
    o.text = QString::fromUtf8("Line one\nline two \xF0\x9F\x98\x80 end") + QChar(0xD800);   // lone surrogate too
    o.fontName = QStringLiteral("DejaVu Sans %1").arg(seed);
    o.fontSize = 13.5f; o.bold = false; o.italic = true;
    o.stepNumber = -3 + seed; o.stepStyle = 3; o.stamp = 15; o.blurMode = 2; o.strength = 63; o.zoom = 1.25f;
    // The picture is 3 × 2, thus 6 pixels; the pixel budget in ReaderLimitsBoundWork counts on
    // that size.
    if (kind == Kind::Image)
        o.image = MakeRasterPtr(Picture(3, 2, seed));
    // Set here so that the check for an empty cache at the end of ExpectSameBits has something to
    // prove.
    if (kind == Kind::Blur)
        o.blurCache = std::make_shared<BlurCache>();   // never stored
    return o;
}

// The first argument is the object expected and the second the one read back; they aren't
// interchangeable, because only the second must come without a blur cache. A failing ASSERT leaves
// just this helper, and the calling test goes on.
void ExpectSameBits(const Obj& a, const Obj& b, int i)
{
    SCOPED_TRACE(::testing::Message() << "object " << i);
    EXPECT_EQ(a.kind, b.kind);
    // The first pair is spelled out so that the braced pairs after it get their type from it.
    for (auto [x, y] : {std::pair{a.x1, b.x1}, {a.y1, b.y1}, {a.x2, b.x2}, {a.y2, b.y2}, {a.cx, b.cx},
                        {a.cy, b.cy}, {a.width, b.width}, {a.opacity, b.opacity}, {a.fontSize, b.fontSize},
                        {a.zoom, b.zoom}})
        EXPECT_EQ(Bits(x), Bits(y));
    EXPECT_EQ(a.hasControl, b.hasControl);
    // The loop below indexes both lists by the length of the first, so a difference in length has
    // to stop here.
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t k = 0; k < a.points.size(); ++k) {
        EXPECT_EQ(Bits(a.points[k].x), Bits(b.points[k].x));
        EXPECT_EQ(Bits(a.points[k].y), Bits(b.points[k].y));
    }
    EXPECT_EQ(a.strokeColor, b.strokeColor);
    EXPECT_EQ(a.fillColor, b.fillColor);
    EXPECT_EQ(a.textColor, b.textColor);
    EXPECT_EQ(a.shadow, b.shadow);
    EXPECT_EQ(a.shapeStyle, b.shapeStyle);
    EXPECT_EQ(a.startHead, b.startHead);
    EXPECT_EQ(a.endHead, b.endHead);
    EXPECT_EQ(a.tapered, b.tapered);
    EXPECT_EQ(a.dash, b.dash);
    EXPECT_EQ(a.highlighter, b.highlighter);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.fontName, b.fontName);
    EXPECT_EQ(a.bold, b.bold);
    EXPECT_EQ(a.italic, b.italic);
    EXPECT_EQ(a.stepNumber, b.stepNumber);
    EXPECT_EQ(a.stepStyle, b.stepStyle);
    EXPECT_EQ(a.stamp, b.stamp);
    EXPECT_EQ(a.blurMode, b.blurMode);
    EXPECT_EQ(a.strength, b.strength);
    // Both pictures are present or both are absent after this line, which makes the two
    // dereferences below valid.
    ASSERT_EQ(bool(a.image), bool(b.image));
    if (a.image) {
        EXPECT_EQ(*a.image, *b.image);
    }
    EXPECT_FALSE(b.blurCache);
}

// Little-endian bytes assembled by hand, independent of the writer.
struct Bytes {
    // The file built so far. The methods append to it and return the object itself, so a call
    // chain reads in the order of the fields in the file.
    QByteArray b;
    Bytes& raw(const char* s, int n) { b.append(s, n); return *this; }
    Bytes& u32(uint32_t v) { char c[4]; qToLittleEndian<quint32>(v, c); b.append(c, 4); return *this; }
    Bytes& f32(float v) { return u32(Bits(v)); }
    // A string is a 32-bit count of UTF-16 units followed by the units, 2 bytes each. A surrogate
    // pair counts as two, so {0xD83D, 0xDE00} gives the count 2 and takes 8 bytes in all.
    Bytes& units(std::initializer_list<uint16_t> us)
    {
        u32(uint32_t(us.size()));
        for (uint16_t u : us) { char c[2]; qToLittleEndian<quint16>(u, c); b.append(c, 2); }
        return *this;
    }
    // A picture is the byte length of its PNG and then the PNG itself.
    Bytes& png(const Raster& r) { QByteArray p = EncodePng(r).value; u32(uint32_t(p.size())); b.append(p); return *this; }
};

// Overwrites four bytes in place and doesn't lengthen the array, so at + 4 must not pass its end.
void PutU32(QByteArray& b, qsizetype at, uint32_t v) { qToLittleEndian<quint32>(v, b.data() + at); }

// EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. After a
// failure the test carries on with whatever value the result holds.
QByteArray Encode(const Raster& img, const QString& title, const std::vector<Obj>& objs)
{
    auto r = encodeProject(img, title, objs);
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    return r.value;
}

// Two pixels are set by hand so that the base picture surely holds a fully transparent and a
// half-transparent one.
Raster DocImage()
{
    Raster r = Picture(7, 5, 99);
    r.setPixel(0, 0, 0x00000000);
    r.setPixel(1, 0, 0x7F102030);
    return r;
}

} // namespace

TEST(ProjectFile, RoundTripIsBitExact)
{
    std::vector<Obj> objs;
    // The kind number doubles as the seed, so each kind appears once and the objects differ from
    // one another. Two objects read in the wrong order would show.
    for (uint32_t k = 0; k < uint32_t(kKindCount); ++k)
        objs.push_back(Full(kindFromNumber(k), int(k)));
    Obj plain;   // all defaults
    objs.push_back(plain);
    const Raster img = DocImage();
    const QString title = QString::fromUtf8("Window \xF0\x9D\x84\x9E title\nsecond");

    const QByteArray first = Encode(img, title, objs);
    auto read = decodeProject(first);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_FALSE(read.value.damaged);
    EXPECT_EQ(read.value.image, img);
    EXPECT_EQ(read.value.captureTitle, title);
    ASSERT_EQ(read.value.objects.size(), objs.size());
    for (size_t i = 0; i < objs.size(); ++i)
        ExpectSameBits(objs[i], read.value.objects[i], int(i));
    // Writing the decoded data again must give the same bytes, which also shows that the writer
    // adds nothing that changes from run to run.
    EXPECT_EQ(Encode(read.value.image, read.value.captureTitle, read.value.objects), first);

    // Through real files as well.
    QTemporaryDir dir;
    auto e = newDocument(img, {}, title);
    e->objects = objs;
    const QString path = dir.filePath(QStringLiteral("doc.orvp"));
    ASSERT_TRUE(writeProject(*e, path).ok());
    auto fromFile = readProject(path);
    ASSERT_TRUE(fromFile.ok());
    // Comparing the encoded bytes covers the picture, the title and the objects in one step.
    EXPECT_EQ(Encode(fromFile.value.image, fromFile.value.captureTitle, fromFile.value.objects), first);
}

TEST(ProjectFile, HandBuiltFileReads)
{
    const Raster img = Picture(2, 2, 1);
    const Raster pic(1, 1, 0xFFFF0000);
    Bytes f;
    f.raw("ORVP", 4).u32(1).png(img);
    f.units({0x0048, 0x000A, 0xD83D, 0xDE00});   // "H", line feed, U+1F600 as a surrogate pair
    // The object count. It must match the two objects appended below, since a count that is too
    // high reads as damage.
    f.u32(2);
    // A curved line with every field set.
    f.u32(1).f32(1.5f).f32(-2).f32(3).f32(4).f32(5).f32(6).u32(7);   // hasControl: any non-zero is true
    // The point count, then x and y of each point.
    f.u32(2).f32(1).f32(2).f32(3).f32(4);
    // Stroke, fill and text colour, then width, opacity and the shadow flag.
    f.u32(0x11223344).u32(0).u32(0xFF00FF00).f32(2.5f).f32(0.5f).u32(0);
    // Shape style, start head, end head, tapered, dash and highlighter. The values differ where
    // they can, so that two swapped fields are noticed.
    f.u32(2).u32(3).u32(4).u32(1).u32(2).u32(0);
    // Text and font name as counted strings, then font size, bold and italic.
    f.units({'a', 'b'}).units({'M', 'o', 'n', 'o'}).f32(9).u32(0).u32(1);
    // Step number, step style, stamp, blur mode, strength and zoom; the final 0 says that no
    // picture follows. The negative step number is stored as its unsigned 32-bit pattern and must
    // come back as -5.
    f.u32(uint32_t(-5)).u32(3).u32(15).u32(1).u32(7).f32(3).u32(0);
    // An unknown kind with a picture.
    f.u32(42);
    // Six coordinates and the control flag. A float 0 has all bits zero, so the same integer call
    // can write both sorts of field.
    for (int i = 0; i < 7; ++i) f.u32(0);
    f.u32(0);   // no points
    // Twelve fields again: three colours, width, opacity, shadow and the six style numbers.
    for (int i = 0; i < 12; ++i) f.u32(0);
    f.units({}).units({}).f32(0).u32(0).u32(0);
    // Step number, step style, stamp, blur mode and strength.
    for (int i = 0; i < 5; ++i) f.u32(0);
    // Zoom, then the flag 1 for a picture, then the picture with its length.
    f.f32(0).u32(1).png(pic);

    auto r = decodeProject(f.b);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const ProjectData& d = r.value;
    EXPECT_FALSE(d.damaged);
    EXPECT_EQ(d.image, img);
    EXPECT_EQ(d.captureTitle, QString::fromUtf8("H\n\xF0\x9F\x98\x80"));
    ASSERT_EQ(d.objects.size(), 2u);
    const Obj& a = d.objects[0];
    EXPECT_EQ(a.kind, Kind::Line);
    EXPECT_EQ(a.x1, 1.5f); EXPECT_EQ(a.y1, -2); EXPECT_EQ(a.x2, 3); EXPECT_EQ(a.y2, 4);
    EXPECT_EQ(a.cx, 5); EXPECT_EQ(a.cy, 6); EXPECT_TRUE(a.hasControl);
    ASSERT_EQ(a.points.size(), 2u);
    EXPECT_EQ(a.points[1], (ObjPoint{3, 4}));
    EXPECT_EQ(a.strokeColor, 0x11223344u); EXPECT_EQ(a.fillColor, 0u); EXPECT_EQ(a.textColor, 0xFF00FF00u);
    EXPECT_EQ(a.width, 2.5f); EXPECT_EQ(a.opacity, 0.5f); EXPECT_FALSE(a.shadow);
    EXPECT_EQ(a.shapeStyle, 2); EXPECT_EQ(a.startHead, 3); EXPECT_EQ(a.endHead, 4);
    EXPECT_TRUE(a.tapered); EXPECT_EQ(a.dash, 2); EXPECT_EQ(a.highlighter, 0);
    EXPECT_EQ(a.text, QStringLiteral("ab")); EXPECT_EQ(a.fontName, QStringLiteral("Mono"));
    EXPECT_EQ(a.fontSize, 9); EXPECT_FALSE(a.bold); EXPECT_TRUE(a.italic);
    EXPECT_EQ(a.stepNumber, -5); EXPECT_EQ(a.stepStyle, 3); EXPECT_EQ(a.stamp, 15);
    EXPECT_EQ(a.blurMode, 1); EXPECT_EQ(a.strength, 7); EXPECT_EQ(a.zoom, 3); EXPECT_FALSE(a.image);
    const Obj& b = d.objects[1];
    EXPECT_EQ(b.kind, Kind::Image) << "kind 42 loads as an image object";
    ASSERT_TRUE(b.image);
    EXPECT_EQ(*b.image, pic);
    // A font name stored as empty stays empty; the reader doesn't put the default family in its
    // place.
    EXPECT_TRUE(b.fontName.isEmpty());

    // Only the magic, the version and the image: a document without objects.
    Bytes bare;
    bare.raw("ORVP", 4).u32(1).png(img);
    auto r2 = decodeProject(bare.b);
    ASSERT_TRUE(r2.ok());
    EXPECT_TRUE(r2.value.objects.empty());
    // Ending exactly after the picture is a valid short form and not a loss, in contrast to a file
    // that ends inside the title.
    EXPECT_FALSE(r2.value.damaged);
}

TEST(ProjectFile, EmptyTitleIsAZeroCount)
{
    const Raster img = Picture(2, 2, 3);
    const QByteArray bytes = Encode(img, QString(), {});
    const qsizetype pngLen = EncodePng(img).value.size();
    // Magic and version take 8 bytes, the PNG length 4, then come the PNG, the title count and the
    // object count, 4 bytes each.
    ASSERT_EQ(bytes.size(), 8 + 4 + pngLen + 4 + 4);
    // The PNG starts at byte 12, so what follows it is the two counts, both zero.
    EXPECT_EQ(bytes.mid(12 + pngLen), QByteArray(8, '\0'));
}

TEST(ProjectFile, DamagedFilesFollowTheReadingRules)
{
    const Raster img = DocImage();
    const Raster pic = Picture(4, 4, 5);
    // Without points the distance from the start of this object to its text count is fixed, which
    // the offset of that count below needs.
    Obj arrow = Full(Kind::Arrow, 1);
    arrow.points.clear();
    Obj pen = Full(Kind::Pen, 2);   // 3 points
    Obj image = Full(Kind::Image, 3);
    image.image = MakeRasterPtr(pic);
    Obj text = Full(Kind::Text, 4);
    Obj step = Full(Kind::Step, 5);
    const std::vector<Obj> objs = {arrow, pen, image, text, step};
    const QByteArray good = Encode(img, QStringLiteral("T"), objs);
    // Where each object starts: the file written with only the objects before it is that long.
    std::vector<qsizetype> at;
    // The loop includes k = 0 and k = 5. A list of objects changes the count's value but not its
    // size, so at[0] is where the first object starts, at[k] where object k starts, and at[5] the
    // end of the file.
    for (size_t k = 0; k <= objs.size(); ++k)
        at.push_back(Encode(img, QStringLiteral("T"), std::vector<Obj>(objs.begin(), objs.begin() + k)).size());
    ASSERT_EQ(at.back(), good.size());
    // 4 bytes each for magic, version and PNG length, then the PNG.
    const qsizetype imageEnd = 12 + EncodePng(img).value.size();
    const qsizetype picLen = EncodePng(pic).value.size();
    // The picture is the last field of an object, so it ends where object 3 begins. Its length
    // stands in the 4 bytes before it.
    const qsizetype picAt = at[3] - picLen;            // the picture bytes of object 2
    // 36 bytes are kind, six coordinates, control flag and point count, nine fields of 4. The next
    // 48 are the twelve fields from the stroke colour to the highlighter.
    const qsizetype textCountAt = at[0] + 36 + 48;     // object 0 has no points

    // One way to damage the file and what must come of it. The damage function edits a copy of the
    // intact bytes; the last two members default to the usual outcome.
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
        bool opens;
        int objects;            // kept objects when it opens
        bool damaged = false;   // reported as cut short
        bool pictureKept = true;
    };
    // The title "T" takes 4 + 2 bytes, so the object count stands at imageEnd + 6; at[1] + 32 is
    // the pen's point count, after eight 4-byte fields. A broken picture with a correct length can
    // be stepped over, so all five objects stay. A wrong count or length loses the place of
    // everything behind it, so the object concerned and those after it are dropped.
    const Case cases[] = {
        {"intact", [](QByteArray&) {}, true, 5},
        {"shorter than 8 bytes", [](QByteArray& b) { b.truncate(7); }, false, 0},
        {"empty", [](QByteArray& b) { b.clear(); }, false, 0},
        {"other magic", [](QByteArray& b) { b[3] = 'Q'; }, false, 0},
        {"version 2", [](QByteArray& b) { PutU32(b, 4, 2); }, false, 0},
        {"version 0", [](QByteArray& b) { PutU32(b, 4, 0); }, false, 0},
        {"image cut short", [&](QByteArray& b) { b.truncate(imageEnd - 1); }, false, 0},
        {"image length past the end", [](QByteArray& b) { PutU32(b, 8, 0xFFFFFFFFu); }, false, 0},
        {"image not decodable", [](QByteArray& b) { b[13] = 'X'; }, false, 0},
        {"ends right after the image", [&](QByteArray& b) { b.truncate(imageEnd); }, true, 0},
        {"ends inside the title", [&](QByteArray& b) { b.truncate(imageEnd + 3); }, true, 0, true},
        {"title runs past the end", [&](QByteArray& b) { PutU32(b, imageEnd, 0x7FFFFFFFu); }, true, 0, true},
        {"object count 0", [&](QByteArray& b) { PutU32(b, imageEnd + 6, 0); }, true, 0},
        {"third object cut in the middle", [&](QByteArray& b) { b.truncate((at[2] + at[3]) / 2); }, true, 2, true},
        {"cut between objects", [&](QByteArray& b) { b.truncate(at[3]); }, true, 3, true},
        {"cut inside the last field", [&](QByteArray& b) { b.truncate(b.size() - 1); }, true, 4, true},
        {"more objects declared than present", [&](QByteArray& b) { PutU32(b, imageEnd + 6, 9); }, true, 5, true},
        {"unknown kind", [&](QByteArray& b) { PutU32(b, at[0], 200); }, true, 5},
        {"two million points", [&](QByteArray& b) { PutU32(b, at[1] + 32, 2000000); }, true, 1, true},
        {"point count past the end", [&](QByteArray& b) { PutU32(b, at[1] + 32, 900000); }, true, 1, true},
        {"text runs past the end", [&](QByteArray& b) { PutU32(b, textCountAt, 0x80000000u); }, true, 0, true},
        {"picture length past the end", [&](QByteArray& b) { PutU32(b, picAt - 4, 0x7FFFFFF0u); }, true, 2, true},
        {"picture not decodable", [&](QByteArray& b) { b[picAt + 1] = 'X'; }, true, 5, true, false},
        {"picture bytes cut", [&](QByteArray& b) { b.truncate(picAt + 10); }, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for each case: QByteArray shares its data until one side is changed, so the edits
        // don't reach the intact bytes.
        QByteArray b = good;
        c.damage(b);
        auto r = decodeProject(b);
        ASSERT_EQ(r.ok(), c.opens) << r.error.toStdString();
        if (!c.opens) {
            EXPECT_TRUE(r.error.contains(QLatin1String("project"))) << r.error.toStdString();
            continue;
        }
        EXPECT_EQ(r.value.image, img);
        ASSERT_EQ(int(r.value.objects.size()), c.objects);
        for (int i = 0; i < c.objects; ++i) {
            Obj want = objs[size_t(i)];
            // An unknown kind changes just the kind: the object is kept as an image object with
            // its other fields as written.
            if (i == 0 && std::string(c.what) == "unknown kind")
                want.kind = Kind::Image;
            if (i == 2 && !c.pictureKept)
                want.image.reset();
            // The kept objects must match in every compared field, so damage further on may not
            // leak into what was read before it.
            ExpectSameBits(want, r.value.objects[size_t(i)], i);
        }
        EXPECT_EQ(r.value.damaged, c.damaged);
    }
}

TEST(ProjectFile, ReaderLimitsBoundWork)
{
    const Raster img = Picture(8, 8, 1);
    std::vector<Obj> objs(3, Full(Kind::Image, 1));
    const QByteArray bytes = Encode(img, {}, objs);

    ProjectLimits few;
    // Three objects are stored, so the limit cuts off the third, and that counts as damage.
    few.maxObjects = 2;
    EXPECT_EQ(decodeProject(bytes, few).value.objects.size(), 2u);
    EXPECT_TRUE(decodeProject(bytes, few).value.damaged);

    ProjectLimits budget;
    // The limit applies to the sum over the objects: 6 + 6 = 12 fits into 13, while the third
    // picture would bring it to 18.
    budget.maxPicturePixels = 13;   // room for two 3 × 2 pictures
    auto r = decodeProject(bytes, budget);
    ASSERT_EQ(r.value.objects.size(), 3u);
    EXPECT_TRUE(r.value.objects[1].image);
    EXPECT_FALSE(r.value.objects[2].image) << "past the budget the object stays, without a picture";
    EXPECT_TRUE(r.value.damaged) << "and the file reads as damaged, so Save never writes the loss back";

    ProjectLimits small;
    // The base picture has 8 × 8 = 64 pixels, one too many. Without it there is no document, so
    // here the whole file is refused and not just marked damaged.
    small.maxImagePixels = 63;
    EXPECT_FALSE(decodeProject(bytes, small).ok());
}

// Whatever the reader leaves out or cuts marks the file damaged, with a reason: the editor then
// opens it as a new document, so a plain Save cannot make the loss permanent.
TEST(ProjectFile, EverythingLeftOutMarksTheFileDamaged)
{
    const RasterPtr big = MakeRasterPtr(Raster(3000, 3000, 0xFF336699));   // 9 Mpx; eight pass 64 Mpx
    // Each object points to the same raster, so the list of eight doesn't hold eight copies in
    // memory. Seven pictures make 63 million pixels and the eighth makes 72 million, which is why
    // that one loses its picture.
    auto picture = [&] {
        Obj o = Full(Kind::Image, 1);
        o.image = big;
        return o;
    };
    // The objects are built by a function, so a case's large lists exist only while that case
    // runs. The reason is a piece of the damage message, which counts objects from 1: "object 8"
    // is objects[7].
    struct Case {
        const char* what;
        std::function<std::vector<Obj>()> objects;
        size_t kept;
        const char* reason;
        std::function<bool(const ProjectData&)> check;
    };
    const Case cases[] = {
        {"eight 3000 × 3000 pictures", [&] { return std::vector<Obj>(8, picture()); }, 8, "picture of object 8",
         [](const ProjectData& d) { return d.objects[6].image && !d.objects[7].image; }},
        {"a text past the longest an object may hold",
         [] {
             Obj t = Full(Kind::Text, 1);
             t.width = 0;   // no halo: the text alone is within the drawing budget
             t.text = QString(kMaxTextUnits + 10, QLatin1Char('t'));
             return std::vector<Obj>{t};
         },
         1, "Object 1 was cut", [](const ProjectData& d) { return d.objects[0].text.size() == kMaxTextUnits; }},
        {"a stroke past the most points", [] {
             Obj p = Full(Kind::Pen, 1);
             // One point more than allowed; the reader keeps the first kMaxPenPoints of them and
             // the object itself.
             p.points.assign(kMaxPenPoints + 1, ObjPoint{5, 5});
             return std::vector<Obj>{p};
         },
         1, "Object 1 was cut", [](const ProjectData& d) { return d.objects[0].points.size() == kMaxPenPoints; }},
        {"three texts of 6000 characters", [] {
             Obj t = Full(Kind::Text, 1);
             t.shadow = false;
             t.width = 0;
             // The three texts are identical and the first two are kept whole, so it is their sum
             // that goes past the limit and not the length of one.
             t.text = QString(6000, QLatin1Char('t'));
             return std::vector<Obj>(3, t);
         },
         2, "Object 3 and the ones after it", [](const ProjectData&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = decodeProject(Encode(Raster(800, 600, 0xFFFFFFFFu), {}, c.objects()));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        ASSERT_EQ(r.value.objects.size(), c.kept);
        EXPECT_TRUE(r.value.damaged);
        EXPECT_TRUE(r.value.damage.contains(QLatin1String(c.reason))) << r.value.damage.toStdString();
        EXPECT_TRUE(c.check(r.value));
    }
}

TEST(ProjectFile, SavingAndOpeningFiles)
{
    QTemporaryDir dir;
    const Raster img = DocImage();
    auto e = newDocument(img, {}, QStringLiteral("title"));
    Obj s = Full(Kind::Step, 1);
    s.stepNumber = 41;
    e->objects = {s, Full(Kind::Arrow, 2)};
    const QString path = dir.filePath(QStringLiteral("a.ORVP"));
    ASSERT_TRUE(writeProject(*e, path).ok());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes on disk before the failing saves, to compare with afterwards.
    const QByteArray saved = f.readAll();
    f.close();

    // A save that fails leaves the earlier file as it was.
    Document broken;
    auto failed = writeProject(broken, path);
    EXPECT_FALSE(failed.ok());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), saved);
    f.close();
    // A missing folder is an error; the writer doesn't create it.
    EXPECT_FALSE(writeProject(*e, dir.filePath(QStringLiteral("missing/dir/b.orvp"))).ok());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.ORVP")})
        << "no temporary files are left behind";

    auto opened = readProject(path);
    ASSERT_TRUE(opened.ok());
    // The project data is moved into the document, so opened.value must not be used after this.
    auto doc = editorFromProject(std::move(opened.value), path);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->filePath, path);
    EXPECT_EQ(doc->captureTitle, QStringLiteral("title"));
    EXPECT_EQ(doc->objects.size(), 2u);
    ToolState toolState;
    continueStepsOf(toolState, *doc);
    // Numbering goes on after the step found in the document: 41 is there, so the tool continues
    // with 42.
    EXPECT_EQ(toolState.style(Tool::Step).stepNumber, 42);

    auto base = loadProjectBase(path);
    ASSERT_TRUE(base.ok());
    // Just the base picture, without the two objects painted in. The same function also reads an
    // ordinary image file, as checked next.
    EXPECT_EQ(base.value, img);
    const QString png = dir.filePath(QStringLiteral("plain.png"));
    ASSERT_TRUE(SaveImageFile(png, img, 90).ok());
    EXPECT_EQ(loadProjectBase(png).value, img);
    EXPECT_TRUE(isProjectPath(QStringLiteral("/x/y.OrVp")));
    // The extension counts on the last part of the path only; a folder named x.orvp doesn't make
    // its contents projects.
    EXPECT_FALSE(isProjectPath(QStringLiteral("/x.orvp/y")));

    auto missing = readProject(dir.filePath(QStringLiteral("nope.orvp")));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error.startsWith(QStringLiteral("Couldn't open ")));
}

TEST(ProjectFile, LoadFlattenedGrowsToFitObjects)
{
    QTemporaryDir dir;
    auto e = newDocument(Raster(10, 10, 0xFFFFFFFF));
    Obj shape;
    shape.x1 = 5; shape.y1 = 5; shape.x2 = 20; shape.y2 = 8;
    shape.width = 0;
    shape.shadow = false;   // paints up to x = 22
    e->objects = {shape};
    const QString path = dir.filePath(QStringLiteral("g.orvp"));
    ASSERT_TRUE(writeProject(*e, path).ok());
    int drawn = 0;
    // The caller supplies the drawing, so a plain red rectangle stands in for the real renderer
    // and the counter shows that each object is drawn once.
    auto flat = loadProjectFlattened(path, [&](QPainter& p, const Obj& o, const DrawSource&) {
        ++drawn;
        p.fillRect(QRectF(o.x1, o.y1, o.x2 - o.x1, o.y2 - o.y1), Qt::red);
    });
    ASSERT_TRUE(flat.ok()) << flat.error.toStdString();
    EXPECT_EQ(drawn, 1);
    // The width follows the painted edge at 22. The shape's lower edge at y = 8 doesn't push the
    // height past the original 10.
    EXPECT_EQ(flat.value.width(), 22);
    EXPECT_EQ(flat.value.height(), 10);
    // x = 15 lies beyond the original 10 pixels and inside the shape, so red here shows that the
    // new area is drawn on and that nothing was shifted.
    EXPECT_EQ(flat.value.pixel(15, 6), 0xFFFF0000u);
}

// Inputs kept from fuzzing (and any that ever broke the reader) must keep being read safely.
TEST(ProjectFile, RegressionInputs)
{
    QDir data(QStringLiteral(ORV_TEST_DATA "/regressions"));
    for (const QString& name : data.entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        QFile f(data.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Either outcome is accepted for most inputs. What counts is that the reader returns, and
        // that whatever it accepts can be used as a document.
        auto r = decodeProject(f.readAll());
        if (name == QStringLiteral("every-kind.orvp")) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value.objects.size(), 12u);
        }
        if (r.ok()) {
            EXPECT_FALSE(r.value.image.isEmpty());
            // The data is moved out of the result here; the checks on r.value therefore stand
            // before this line.
            auto e = editorFromProject(std::move(r.value), name);
            ASSERT_TRUE(e);
            (void)grownBounds(*e);
            // Measuring and hit testing run on the values as the reader let them through, so odd
            // numbers that passed it are exercised here too.
            for (const Obj& o : e->objects) {
                (void)paintBounds(o);
                (void)hitTest(o, QPointF(1, 1), 5);
            }
        }
    }
}
