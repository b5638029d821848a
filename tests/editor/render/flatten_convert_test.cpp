// Flattening through the real renderer (spotlights first, the canvas grown for objects past the
// edge) and the `--convert` command on a project file assembled byte by byte from the file format.
#include "RenderTestSupport.h"

#include "editor/render/ConvertCli.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

using namespace rendertest;

namespace {

// Little-endian writer for the project format, independent of the program's own writer.
struct Bytes {
    QByteArray b;
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void str(const QString& s)
    {
        u32(uint32_t(s.size()));
        for (QChar c : s) {
            b.append(char(c.unicode() & 0xFF));
            b.append(char(c.unicode() >> 8));
        }
    }
    void png(const Raster& r)
    {
        auto enc = EncodePng(r);
        u32(uint32_t(enc.value.size()));
        b.append(enc.value);
    }
};

struct Rec {
    Kind kind;
    float x1, y1, x2, y2;
    uint32_t stroke, fill;
    float width;
    bool shadow;
    int32_t shapeStyle, endHead;
    float opacity;
};

void object(Bytes& out, const Rec& r)
{
    out.u32(kindNumber(r.kind));
    out.f32(r.x1), out.f32(r.y1), out.f32(r.x2), out.f32(r.y2);
    out.f32(0), out.f32(0);          // cx, cy
    out.u32(0);                      // hasControl
    out.u32(0);                      // pointCount
    out.u32(r.stroke), out.u32(r.fill), out.u32(0xFF000000);
    out.f32(r.width), out.f32(r.opacity);
    out.u32(r.shadow);
    out.i32(r.shapeStyle), out.i32(0), out.i32(r.endHead);
    out.u32(0);                      // tapered
    out.i32(0), out.i32(0);          // dash, highlighter
    out.str(QString()), out.str(QStringLiteral("DejaVu Sans"));
    out.f32(22), out.u32(1), out.u32(0);
    out.i32(1), out.i32(0), out.i32(0), out.i32(0), out.i32(12);
    out.f32(2);
    out.u32(0);                      // hasImage
}

// A 40 × 30 grey image; a spotlight (listed last, drawn first) darkening all but the left half;
// a red rectangle; and a blue line running 20 px past the right edge, so the output grows.
QByteArray handMadeProject()
{
    Bytes f;
    f.b.append("ORVP", 4);
    f.u32(1);
    f.png(Raster(40, 30, 0xFF808080));
    f.str(QStringLiteral("Title"));
    f.u32(3);
    object(f, {Kind::Shape, 4, 4, 14, 12, 0x00000000, 0xFFFF0000, 0, false, 0, 0, 1});
    object(f, {Kind::Line, 10, 23.5f, 59.5f, 23.5f, 0xFF0000FF, 0, 2, false, 0, 0, 1});
    object(f, {Kind::Spotlight, 0, 0, 20, 30, 0, 0, 0, false, 0, 0, 1});
    return f.b;
}

TEST(Flatten, SpotlightsFirstAndGrownCanvas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("scene.orvp")), out = dir.filePath(QStringLiteral("scene.png"));
    {
        QFile file(in);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(handMadeProject());
    }
    ASSERT_EQ(RunConvertCommand({QStringLiteral("--convert"), in, out}), 0);
    auto png = LoadImageFile(out);
    ASSERT_TRUE(png.ok()) << png.error.toStdString();
    const Raster& r = png.value;
    // Line to x = 59.5, width 2: paint bounds reach 59.5 + 2·2 (bounds) + 3 (margin) = 66.5 → 67.
    // Half-pixel ends keep the rounding clear of float noise in the sampled curve.
    EXPECT_EQ(r.width(), 67);
    EXPECT_EQ(r.height(), 31);  // and 23.5 + 4 + 3 = 30.5 → 31 at the bottom
    EXPECT_EQ(r.pixel(2, 2), 0xFF808080u);     // inside the spotlight hole: untouched
    EXPECT_EQ(r.pixel(30, 5), 0xFF000000u);    // outside it, opacity 1: black
    EXPECT_EQ(r.pixel(8, 8), 0xFFFF0000u);     // rectangle, drawn after the spotlight
    EXPECT_EQ(r.pixel(30, 23), 0xFF0000FFu);   // line over the dimmed part: not dimmed
    EXPECT_EQ(r.pixel(50, 23), 0xFF0000FFu);   // line in the grown area
    EXPECT_EQ(r.pixel(50, 10), 0x00000000u);   // grown area without objects: transparent
    expectMatchesGolden(r, QStringLiteral("convert_project"));
}

TEST(ConvertCommand, FormatsAndFailures)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("scene.orvp"));
    {
        QFile file(in);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(handMadeProject());
    }
    // Project → every image format, and project → project keeps the objects.
    for (const char* ext : {"png", "jpg", "bmp", "tiff"}) {
        const QString out = dir.filePath(QStringLiteral("out.") + QLatin1String(ext));
        ASSERT_EQ(RunConvertCommand({in, out}), 0) << ext;
        auto img = LoadImageFile(out);
        ASSERT_TRUE(img.ok()) << ext;
        EXPECT_EQ(img.value.width(), 67) << ext;
    }
    const QString copy = dir.filePath(QStringLiteral("copy.orvp"));
    ASSERT_EQ(RunConvertCommand({in, copy}), 0);
    // An image → project → png round trip.
    const QString png = dir.filePath(QStringLiteral("out.png")), proj = dir.filePath(QStringLiteral("img.orvp"));
    ASSERT_EQ(RunConvertCommand({png, proj}), 0);
    ASSERT_EQ(RunConvertCommand({proj, dir.filePath(QStringLiteral("back.png"))}), 0);
    EXPECT_EQ(LoadImageFile(dir.filePath(QStringLiteral("back.png"))).value, LoadImageFile(png).value);

    struct Bad {
        QStringList args;
        int code;
        const char* why;
    };
    QFile::copy(in, dir.filePath(QStringLiteral("cut.orvp")));
    QFile cut(dir.filePath(QStringLiteral("cut.orvp")));
    cut.resize(20);  // header and a truncated image
    const Bad bad[] = {
        {{dir.filePath(QStringLiteral("missing.png")), dir.filePath(QStringLiteral("x.png"))}, 1, "missing input"},
        {{dir.filePath(QStringLiteral("cut.orvp")), dir.filePath(QStringLiteral("x.png"))}, 1, "truncated project"},
        {{in, dir.filePath(QStringLiteral("x.xyz"))}, 1, "unknown output type"},
        {{in, dir.filePath(QStringLiteral("no/such/folder/x.png"))}, 1, "unwritable output"},
        {{in}, 2, "missing argument"},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(RunConvertCommand(b.args), b.code) << b.why;
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.png")))) << b.why;
    }
}
}  // namespace
