#include "common/Clipboard.h"
#include "common/FileNames.h"
#include "common/ImageFiles.h"
#include "common/PictureMemory.h"
#include "PngFixtures.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <zlib.h>

#include <memory>

namespace {

class ImageFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "image_files_test";
        static char* argv[] = {arg0, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }
    static QGuiApplication* app_;
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
};
QGuiApplication* ImageFilesTest::app_ = nullptr;

QByteArray Head(const QString& path, int n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// A real 16 × 16 JPEG whose frame header is changed to claim w × h: the few kilobytes of a
// hostile file that once cost seconds and gigabytes.
QByteArray JpegClaiming(quint16 w, quint16 h)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(0xFF336699u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(small);
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        return {};
    qToBigEndian(h, bytes.data() + sof + 5);
    qToBigEndian(w, bytes.data() + sof + 7);
    return bytes;
}

// An 8-bit run-length BMP of w × h: one run on the first row, then "end of bitmap", which leaves
// every other pixel to the decoder. Some 1100 bytes, mostly palette.
QByteArray RleBmp(qint32 w, qint32 h)
{
    const QByteArray data("\xFF\x05\x00\x01", 4);
    QByteArray info(40, '\0');
    qToLittleEndian<quint32>(40, info.data());
    qToLittleEndian<qint32>(w, info.data() + 4);
    qToLittleEndian<qint32>(h, info.data() + 8);
    qToLittleEndian<quint16>(1, info.data() + 12);   // planes
    qToLittleEndian<quint16>(8, info.data() + 14);   // bits per pixel
    qToLittleEndian<quint32>(1, info.data() + 16);   // BI_RLE8
    qToLittleEndian<quint32>(quint32(data.size()), info.data() + 20);
    qToLittleEndian<quint32>(256, info.data() + 32); // colours used
    QByteArray palette(256 * 4, '\0');
    palette[5 * 4 + 2] = char(0xFF);                  // index 5 is red
    QByteArray file("BM");
    char head[12] = {};
    qToLittleEndian<quint32>(quint32(14 + info.size() + palette.size() + data.size()), head);
    qToLittleEndian<quint32>(quint32(14 + info.size() + palette.size()), head + 8);
    file.append(head, 12).append(info).append(palette).append(data);
    return file;
}

// A GIF whose logical screen claims w × h and whose only frame is one pixel (34 bytes): the decoder
// paints the whole screen.
QByteArray GifScreen(quint16 w, quint16 h)
{
    QByteArray g("GIF89a");
    char screen[7] = {};
    qToLittleEndian(w, screen);
    qToLittleEndian(h, screen + 2);
    screen[4] = char(0x80);  // a global colour table of 2 entries
    g.append(screen, 7).append("\x00\x00\x00\xFF\xFF\xFF", 6);
    g.append("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // a 1 × 1 frame
    g.append("\x02\x02\x44\x01\x00\x3B", 6);                      // its pixels, then the end
    return g;
}

// A valid 8-bit grey PNG of w × h zeros: a few kilobytes per 16 MB of picture.
QByteArray PngOfZeros(quint32 w, quint32 h)
{
    QByteArray raw(qsizetype(h) * (w + 1), '\0');
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
                  uLong(raw.size()), 9) != Z_OK)
        return {};
    packed.resize(qsizetype(packedSize));
    QByteArray out = PngHeaderOnly(w, h);
    out[8 + 8 + 8 + 1] = 0;  // colour type: grey
    const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(out.constData() + 12), 17);
    qToBigEndian(crc, out.data() + 29);
    out.truncate(33);        // signature and IHDR
    auto chunk = [&out](const QByteArray& typeAndBody) {
        char len[4], crc[4];
        qToBigEndian<quint32>(quint32(typeAndBody.size() - 4), len);
        qToBigEndian<quint32>(crc32(0, reinterpret_cast<const Bytef*>(typeAndBody.constData()), uInt(typeAndBody.size())), crc);
        out.append(len, 4).append(typeAndBody).append(crc, 4);
    };
    chunk(QByteArray("IDAT") + packed);
    chunk(QByteArray("IEND"));
    return out;
}

} // namespace

TEST(ExtensionOf, Cases)
{
    struct Case { const char* path; const char* ext; } cases[] = {
        {"a.PNG", ".png"}, {"noext", ""}, {"/home/x.d/file", ""}, {"/x/y.tar.GZ", ".gz"}, {"dir\\a.b\\c", ""},
        {"/x/.hidden", ".hidden"}, {"a.", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtensionOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.ext)) << c.path;
    EXPECT_EQ(FileNameOf(QStringLiteral("/a/b/c.png")), QStringLiteral("c.png"));
    EXPECT_EQ(FileNameOf(QStringLiteral("c.png")), QStringLiteral("c.png"));
}

TEST_F(ImageFilesTest, SaveChoosesTheFormatByExtension)
{
    const Raster r(7, 5, 0x80FF0000u);  // red at half alpha
    struct Case { const char* name; QByteArray magic; } cases[] = {
        {"a.PNG", "\x89PNG"}, {"noext", "\x89PNG"}, {"dot.dir/file", "\x89PNG"},
        {"a.jpg", "\xFF\xD8\xFF"}, {"a.jpeg", "\xFF\xD8\xFF"}, {"a.bmp", "BM"}, {"a.tif", "II*"},
    };
    QDir(dir_.path()).mkdir(QStringLiteral("dot.dir"));
    for (const auto& c : cases) {
        const QString p = path(c.name);
        ASSERT_TRUE(SaveImageFile(p, r, 90).ok()) << c.name;
        EXPECT_EQ(Head(p, c.magic.size()), c.magic) << c.name;
    }
    // PNG and TIFF keep alpha; JPEG and BMP are flattened onto white: red 128+127, green and
    // blue 0+127.
    EXPECT_EQ(LoadImageFile(path("a.PNG")).value.pixel(3, 2), 0x80FF0000u);
    EXPECT_EQ(LoadImageFile(path("a.tif")).value.pixel(3, 2), 0x80FF0000u);
    EXPECT_EQ(LoadImageFile(path("a.bmp")).value.pixel(3, 2), 0xFFFF7F7Fu);
    const uint32_t j = LoadImageFile(path("a.jpg")).value.pixel(3, 2);
    EXPECT_EQ(j >> 24, 0xFFu);
    EXPECT_NEAR(int((j >> 16) & 0xFF), 255, 3);
    EXPECT_NEAR(int((j >> 8) & 0xFF), 127, 3);
    EXPECT_NEAR(int(j & 0xFF), 127, 3);
}

TEST_F(ImageFilesTest, GifWithoutAnEncoderFailsClearly)
{
    SetGifFileWriter(nullptr);
    Status s = SaveImageFile(path("a.gif"), Raster(2, 2, 0xFF000000u), 90);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(QFile::exists(path("a.gif")));
}

TEST_F(ImageFilesTest, FailedSavesKeepTheOldFile)
{
    const QString p = path("keep.png");
    ASSERT_TRUE(SaveImageFile(p, Raster(3, 3, 0xFF00FF00u), 90).ok());
    const QByteArray before = Head(p, 1 << 20);
    EXPECT_FALSE(SaveImageFile(p, Raster(), 90).ok());
    EXPECT_FALSE(SaveImageFile(path("missing/folder/x.png"), Raster(3, 3, 0xFF00FF00u), 90).ok());
    EXPECT_EQ(Head(p, 1 << 20), before);
    // No temporary files are left behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.png")});
}

TEST_F(ImageFilesTest, LoadRefusesEmptyCorruptAndAbsurdFiles)
{
    QFile empty(path("empty.png"));
    empty.open(QIODevice::WriteOnly);
    empty.close();
    EXPECT_FALSE(LoadImageFile(path("empty.png")).ok());
    EXPECT_FALSE(LoadImageFile(path("does-not-exist.png")).ok());
    // What is not a regular file is refused at once: a pipe nobody writes to would otherwise keep
    // the reader (the UI thread) waiting for good; a folder has no bytes to read.
    ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe.png")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.png")));
    for (const char* name : {"pipe.png", "folder.png"}) {
        const auto r = LoadImageFile(path(name));
        EXPECT_FALSE(r.ok()) << name;
        EXPECT_TRUE(r.error.endsWith(QStringLiteral("It is not a regular file."))) << r.error.toStdString();
    }
    // A file read whole, and one past the limit given.
    QFile small(path("small.bin"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("0123456789");
    small.close();
    EXPECT_EQ(ReadWholeFile(path("small.bin")).value, QByteArray("0123456789"));
    EXPECT_EQ(ReadWholeFile(path("small.bin"), 10).value, QByteArray("0123456789"));
    EXPECT_EQ(ReadWholeFile(path("small.bin"), 9).error, QStringLiteral("The file is too large."));
    EXPECT_FALSE(DecodeImage(QByteArray("not an image at all")).ok());
    // A header that claims 100000 × 100000 pixels must fail at once, not try to allocate 40 GB.
    auto huge = DecodeImage(PngHeaderOnly(100000, 100000));
    EXPECT_FALSE(huge.ok());
    EXPECT_TRUE(huge.error.contains(QStringLiteral("too large"))) << huge.error.toStdString();
    // Truncated real file.
    auto png = EncodePng(Raster(64, 64, 0xFF123456u));
    ASSERT_TRUE(png.ok());
    EXPECT_FALSE(DecodeImage(png.value.left(png.value.size() / 2)).ok() &&
                 DecodeImage(png.value.left(png.value.size() / 2)).value.pixel(63, 63) == 0xFF123456u);
}

TEST(RasterOps, CropResizeFlatten)
{
    Raster src(10, 10, 0xFF0000FFu);
    Raster c = CropRaster(src, -5, -5, 10, 10);
    ASSERT_EQ(c.width(), 10);
    EXPECT_EQ(c.pixel(4, 4), 0u);
    EXPECT_EQ(c.pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(c.pixel(4, 9), 0u);
    EXPECT_EQ(CropRaster(src, 3, 3, 0, -2).width(), 1);
    EXPECT_EQ(CropRaster(src, 2000000000, 2000000000, 4, 4).pixel(0, 0), 0u);

    // Resizing a uniform opaque picture must not darken or fade its edges.
    Raster big = ResizeRaster(src, 25, 13);
    ASSERT_EQ(big.width(), 25);
    EXPECT_EQ(big.pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(big.pixel(24, 12), 0xFF0000FFu);
    EXPECT_EQ(ResizeRaster(src, 0, -1).width(), 1);

    Raster f(2, 1);
    f.setPixel(0, 0, 0x80FF0000u);
    f.setPixel(1, 0, 0xFF010203u);
    Raster flat = FlattenOnColor(f, 0xFFFFFFFFu);
    EXPECT_EQ(flat.pixel(0, 0), 0xFFFF7F7Fu);
    EXPECT_EQ(flat.pixel(1, 0), 0xFF010203u);
    EXPECT_EQ(f.pixel(0, 0), 0x80FF0000u) << "the source must stay unchanged";
}

TEST(RasterOps, CopyOnWrite)
{
    // Small pictures live in QImage's memory, large ones (4 MB and more) in a mapping of their own:
    // both start filled as asked and copy on write alike.
    for (auto [w, h] : {std::pair{4, 4}, {1100, 1000}}) {
        Raster a(w, h, 0xFF000000u);
        Raster b = a;
        EXPECT_TRUE(b.sharesWith(a));
        b.setPixel(0, 0, 0xFFFFFFFFu);
        EXPECT_FALSE(b.sharesWith(a));
        EXPECT_EQ(a.pixel(0, 0), 0xFF000000u);
        EXPECT_EQ(a.pixel(w - 1, h - 1), 0xFF000000u);
        EXPECT_EQ(b.pixel(w - 1, h - 1), 0xFF000000u);
        const Raster clear(w, h);
        EXPECT_EQ(clear.pixel(0, 0), 0u);
        EXPECT_EQ(clear.pixel(w - 1, h - 1), 0u);
        Raster c = clear;
        c.mutableRow(h - 1)[w - 1] = 1;   // detaches
        EXPECT_EQ(clear.pixel(w - 1, h - 1), 0u);
        QImage q = a.toQImage();
        EXPECT_EQ(Raster::fromQImage(q).pixels(), a.pixels()) << "same pixel memory, no copy";
    }
    EXPECT_TRUE(Raster(0, 5).isEmpty());
    EXPECT_TRUE(Raster(100000, 100000).isEmpty());
}

TEST(Text, Utf8OrWindows1252)
{
    EXPECT_EQ(Utf8ToWide(QByteArray("Gr\xC3\xBC\xC3\x9F" "e")), QStringLiteral("Grüße"));
    EXPECT_EQ(Utf8ToWide(QByteArray("\x80 caf\xE9")), QStringLiteral("€ café"));
    EXPECT_EQ(Utf8ToWide(QByteArray()), QString());
    EXPECT_EQ(WideToUtf8(QStringLiteral("😀")), QByteArray("\xF0\x9F\x98\x80"));
}

TEST_F(ImageFilesTest, ClipboardPayloads)
{
    Raster r(3, 2, 0x80FF0000u);
    std::unique_ptr<QMimeData> mime(MakeImageMimeData(r));
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/bmp")));
    EXPECT_EQ(DecodeImage(mime->data(QStringLiteral("image/png"))).value.pixel(0, 0), 0x80FF0000u);
    EXPECT_EQ(DecodeImage(mime->data(QStringLiteral("image/bmp"))).value.pixel(0, 0), 0xFFFF7F7Fu);
    EXPECT_EQ(ImageFromMimeData(mime.get()).value.pixel(0, 0), 0x80FF0000u) << "PNG is preferred";

    // A bitmap without alpha, or with every alpha byte 0, reads back opaque.
    for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_ARGB32}) {
        QImage img(2, 2, f);
        img.fill(f == QImage::Format_ARGB32 ? QColor(10, 20, 30, 0) : QColor(10, 20, 30));
        QByteArray bmp;
        QBuffer buf(&bmp);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buf, "bmp").write(img));
        QMimeData only;
        only.setData(QStringLiteral("image/bmp"), bmp);
        auto read = ImageFromMimeData(&only);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.value.pixel(1, 1) >> 24, 0xFFu);
    }

    // A copied file (file manager style) loads that file's image.
    const QString p = path("copied file.png");
    ASSERT_TRUE(SaveImageFile(p, Raster(2, 2, 0xFF00FF00u), 90).ok());
    std::unique_ptr<QMimeData> files(MakeCaptureMimeData(Raster(), p, true));
    EXPECT_FALSE(files->hasFormat(QStringLiteral("image/png")));
    EXPECT_EQ(files->text(), p);
    EXPECT_EQ(files->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + QUrl::fromLocalFile(p).toEncoded());
    EXPECT_EQ(ImageFromMimeData(files.get()).value.pixel(1, 1), 0xFF00FF00u);

    QMimeData nothing;
    nothing.setText(QStringLiteral("hello"));
    EXPECT_FALSE(ImageFromMimeData(&nothing).ok());
}

// Image formats are made when a program asks for them, once; PNG bytes the caller already holds
// (the saved file's) are served as they are.
TEST_F(ImageFilesTest, ClipboardImageFormatsAreMadeWhenAsked)
{
    const Raster r(3, 2, 0x80FF0000u);
    const QByteArray png = EncodePng(r).value;
    ASSERT_FALSE(png.isEmpty());
    for (const bool handed : {true, false}) {
        SCOPED_TRACE(handed ? "PNG handed over" : "nothing handed over");
        std::unique_ptr<QMimeData> mime(MakeImageMimeData(r, handed ? png : QByteArray()));
        auto* lazy = dynamic_cast<ImageMimeData*>(mime.get());
        ASSERT_NE(lazy, nullptr);
        EXPECT_EQ(mime->formats(), QStringList({"image/png", "image/bmp"}));
        EXPECT_FALSE(lazy->holds("image/bmp")) << "no bitmap before anyone asks";
        EXPECT_EQ(lazy->holds("image/png"), handed);

        const QByteArray served = mime->data("image/png");
        if (handed)
            EXPECT_EQ(served.constData(), png.constData()) << "the caller's bytes, not a new encoding";
        EXPECT_TRUE(DecodeImage(served).value == r);
        EXPECT_FALSE(lazy->holds("image/bmp"));

        const QByteArray bmp = mime->data("image/bmp");
        EXPECT_TRUE(lazy->holds("image/bmp"));
        EXPECT_EQ(mime->data("image/bmp").constData(), bmp.constData()) << "made once, then kept";
        const Raster flat = DecodeImage(bmp).value;
        EXPECT_EQ(flat.width(), 3);
        EXPECT_EQ(flat.height(), 2);
        EXPECT_EQ(flat.pixel(2, 1), 0xFFFF7F7Fu) << "flattened onto white";
    }
    // Through the clipboard itself the same bytes come back.
    ASSERT_TRUE(CopyImageToClipboard(r, png).ok());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("image/png"), png);
}

TEST_F(ImageFilesTest, ClipboardRoundTrip)
{
    ASSERT_TRUE(CopyImageToClipboard(Raster(4, 4, 0xFF336699u)).ok());
    auto back = ReadImageFromClipboard();
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value.pixel(2, 2), 0xFF336699u);
    EXPECT_FALSE(CopyImageToClipboard(Raster()).ok());
}

// A new file never replaces anything: whatever holds the name (file, folder, dangling link) is
// left as it was, and no temporary file stays behind.
TEST_F(ImageFilesTest, WriteNewFileNeverReplaces)
{
    const QString file = path("taken.png"), folder = path("folder.png"), link = path("link.png");
    { QFile f(file); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("old"); }
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::link(path("nowhere"), link));
    for (const QString& p : {file, folder, link}) {
        bool taken = false;
        EXPECT_TRUE(WriteNewFile(p, "new", taken).ok()) << qPrintable(p);
        EXPECT_TRUE(taken) << qPrintable(p);
    }
    EXPECT_EQ(Head(file, 10), "old");
    EXPECT_FALSE(QFileInfo::exists(path("nowhere")));

    bool taken = true;
    const QString fresh = path("fresh.png");
    ASSERT_TRUE(WriteNewFile(fresh, "new bytes", taken).ok());
    EXPECT_FALSE(taken);
    EXPECT_EQ(Head(fresh, 20), "new bytes");
    EXPECT_TRUE(QFileInfo(fresh).permissions() & QFile::ReadOwner);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3)
        << "taken.png, link.png, fresh.png and no temporary file";

    const Status missing = WriteNewFile(path("no/such/dir/x.png"), "x", taken);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error.contains("no/such/dir")) << qPrintable(missing.error);
}

// Small files that claim huge pictures are refused from their header, before any decoding, with
// the size in the message; those within the budget decode to exactly the size they claim.
TEST_F(ImageFilesTest, HostileFilesAreRefusedOrDecodedWithinTheBudget)
{
    const qint64 small = qint64(1) << 22;  // 2048 × 2048
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 budget;
        QSize decoded;        // empty: refused
        const char* claimed;  // the size the refusal names; null where the reader itself refuses the header
    } cases[] = {
        {"JPEG claiming 20000 x 20000", JpegClaiming(20000, 20000), kMaxImagePixels, {}, "20000 × 20000"},
        {"JPEG claiming 16385 x 16384", JpegClaiming(16385, 16384), kMaxImagePixels, {}, "16385 × 16384"},
        {"JPEG claiming 4096 x 4096, small budget", JpegClaiming(4096, 4096), small, {}, "4096 × 4096"},
        {"RLE BMP claiming 30000 x 30000", RleBmp(30000, 30000), kMaxImagePixels, {}, nullptr},
        {"RLE BMP claiming 3000 x 3000, small budget", RleBmp(3000, 3000), small, {}, "3000 × 3000"},
        {"RLE BMP of 1500 x 1500", RleBmp(1500, 1500), kMaxImagePixels, QSize(1500, 1500), nullptr},
        {"PNG header past the pixel limit", PngHeaderOnly(16384, 16385), kMaxImagePixels, {}, "16384 × 16385"},
        {"PNG of zeros 4096 x 4096, small budget", PngOfZeros(4096, 4096), small, {}, "4096 × 4096"},
        {"PNG of zeros at exactly the budget", PngOfZeros(2048, 2048), small, QSize(2048, 2048), nullptr},
        // A real file of a size whose header is checked against the file's length: decoded.
        {"PNG of zeros 6144 x 3072", PngOfZeros(6144, 3072), kMaxImagePixels, QSize(6144, 3072), nullptr},
        {"GIF screen of 4096 x 4096", GifScreen(4096, 4096), kMaxImagePixels, QSize(4096, 4096), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        EXPECT_LT(c.bytes.size(), 20000) << "fixtures stay small";
        const Result<Raster> r = DecodeImage(c.bytes, c.budget);
        if (c.decoded.isEmpty()) {
            EXPECT_FALSE(r.ok());
            if (c.claimed) {
                EXPECT_TRUE(r.error.startsWith(QStringLiteral("The image is too large to open: %1 pixels")
                                                   .arg(QString::fromUtf8(c.claimed))))
                    << r.error.toStdString();
            }
        } else {
            ASSERT_TRUE(r.ok()) << r.error.toStdString();
            EXPECT_EQ(QSize(r.value.width(), r.value.height()), c.decoded);
        }
    }
    // The file route applies the same budget.
    const QString bomb = path("bomb.jpg");
    {
        QFile f(bomb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(JpegClaiming(30000, 30000));
    }
    const Result<Raster> loaded = LoadImageFile(bomb);
    EXPECT_TRUE(loaded.error.contains(QStringLiteral("30000 × 30000"))) << loaded.error.toStdString();
}

// Files within the pixel limit but far too short to describe what their header claims are
// refused before decoding: the decoder would otherwise invent the missing pixels at full cost.
TEST_F(ImageFilesTest, FilesTooShortForTheirClaimedSizeAreRefused)
{
    const struct { const char* name; QByteArray bytes; } cases[] = {
        {"JPEG claiming 16384 x 16384", JpegClaiming(16384, 16384)},
        {"RLE BMP claiming 8192 x 8192", RleBmp(8192, 8192)},
        {"GIF screen of 25449 x 9070", GifScreen(25449, 9070)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Raster> r = DecodeImage(c.bytes, kMaxImagePixels);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.contains(QStringLiteral("truncated or damaged"))) << r.error.toStdString();
    }
}

TEST(DecodeBudget, AShareOfMemoryNeverAboveThePixelLimit)
{
    const qint64 GiB = qint64(1) << 30;
    const struct { qint64 memory, pixels; } cases[] = {
        {0, kMaxImagePixels},                 // unknown: the pixel limit
        {-1, kMaxImagePixels},
        {GiB, GiB / kDecodeMemoryShare / 4},  // 32 Mpx on a 1 GiB machine
        {2 * GiB, 2 * GiB / kDecodeMemoryShare / 4},
        {8 * GiB, kMaxImagePixels},
        {qint64(1) << 50, kMaxImagePixels},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeBudgetPixels(c.memory), c.pixels) << c.memory;
    // This machine's budget, and Qt's allocation limit set to the same size in MiB.
    const qint64 budget = ImageDecodeBudget();
    EXPECT_GT(budget, 0);
    EXPECT_LE(budget, kMaxImagePixels);
    EXPECT_EQ(QImageReader::allocationLimit(), int((budget * 4 + (1 << 20) - 1) >> 20));
}

// Pictures refused for their size say so, with the size and the limit, never "not enough memory"
// when memory was never the reason.
TEST_F(ImageFilesTest, SizeRefusalsGiveTheRealReason)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"PNG of 1 x 200000 (469 bytes)", PngOfZeros(1, 200000), "1 × 200000 pixels, and its sides may be at most 131072"},
        {"PNG of 200000 x 1", PngOfZeros(200000, 1), "200000 × 1 pixels, and its sides may be at most 131072"},
        {"header of 140000 x 2", PngHeaderOnly(140000, 2), "140000 × 2 pixels, and its sides may be at most 131072"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const Result<Raster> r = DecodeImage(c.bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.says))) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains(QStringLiteral("memory"))) << r.error.toStdString();
    }
}

// A picture on the clipboard that is too large is refused from its header, with the size, and
// the result says so (not "no image"); the other formats of the same picture are not tried.
TEST_F(ImageFilesTest, ClipboardImagesTooLargeAreRefusedFromTheirHeader)
{
    constexpr qint64 kPasteLimit = qint64(1) << 26;
    QMimeData big;
    big.setData(QStringLiteral("image/png"), PngHeaderOnly(16000, 16000));
    big.setData(QStringLiteral("image/bmp"), RleBmp(100, 100));
    const ClipboardImage refused = ImageFromMimeData(&big, kPasteLimit);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.tooLarge, QSize(16000, 16000));
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("The image is too large to open: 16000 × 16000 pixels")))
        << refused.error.toStdString();

    // The same limit lets a picture within it through; no image at all is not "too large".
    QMimeData small;
    small.setData(QStringLiteral("image/png"), PngOfZeros(300, 200));
    const ClipboardImage pasted = ImageFromMimeData(&small, kPasteLimit);
    ASSERT_TRUE(pasted.ok()) << pasted.error.toStdString();
    EXPECT_EQ(pasted.value.width(), 300);
    EXPECT_FALSE(pasted.tooLarge.isValid());
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    const ClipboardImage none = ImageFromMimeData(&text, kPasteLimit);
    EXPECT_FALSE(none.ok());
    EXPECT_FALSE(none.tooLarge.isValid());
}

// Open pictures add up: once the process holds its budget, the next picture is refused from its
// header with a message that says why, and is opened again once memory was given back.
TEST_F(ImageFilesTest, OpenPicturesShareOneMemoryBudget)
{
    const QByteArray picture = PngOfZeros(4096, 2048); // 32 MiB decoded
    constexpr qint64 MiB = qint64(1) << 20;
    SetPictureMemoryBudget(ProcessResidentBytes() + 56 * MiB);
    Result<Raster> first = DecodeImage(picture);
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    const Result<Raster> second = DecodeImage(picture);
    EXPECT_FALSE(second.ok());
    EXPECT_TRUE(second.error.startsWith(QStringLiteral("There is not enough memory for a picture of 4096 × 2048 pixels")))
        << second.error.toStdString();
    // Pastes are held to the same budget, and say it is the size that does not fit.
    QMimeData paste;
    paste.setData(QStringLiteral("image/png"), picture);
    EXPECT_EQ(ImageFromMimeData(&paste).tooLarge, QSize(4096, 2048));
    first = {};
    const Result<Raster> third = DecodeImage(picture);
    EXPECT_TRUE(third.ok()) << third.error.toStdString();
    SetPictureMemoryBudget(0);

    const qint64 GB = 1000 * MiB;
    const struct {
        const char* name;
        QSize size;
        double copies;
        qint64 used, budget, available, total;
        bool fits;
    } cases[] = {
        {"six 16000² pictures open, a seventh", {16000, 16000}, 1, 7 * GB, 12 * GB, 16 * GB, 24 * GB, true},
        {"eleven open, a twelfth", {16000, 16000}, 1, 11 * GB + 500 * MiB, 12 * GB, 12 * GB, 24 * GB, false},
        {"budget fine, machine short of memory", {16000, 16000}, 1, 1 * GB, 12 * GB, 2 * GB, 24 * GB, false},
        {"recognition keeps two and a half copies", {16000, 16000}, 2.5, 10 * GB, 12 * GB, 14 * GB, 24 * GB, false},
        {"nothing known: no limit", {16000, 16000}, 1, 0, 0, 0, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureMemoryFits(c.size, c.copies, c.used, c.budget, c.available, c.total).ok(), c.fits) << c.name;
    EXPECT_EQ(PictureMemoryBudgetFor(24 * GB), 12 * GB);
}

// Names are bytes: every byte string survives the trip through the program's text, valid UTF-8
// reads as itself, and a picture under a name that is not UTF-8 opens and saves under that name.
TEST_F(ImageFilesTest, FileNamesKeepEveryByte)
{
    const QByteArray names[] = {
        "a\xff\xfe.png", "Gr\xc3\xbc\xc3\x9f" "e.png", "\xf0\x9f\x98\x80.png", "overlong \xc0\xaf.png",
        "surrogate \xed\xa0\x80.png", "cut \xe2\x82", "\x80\x80\x80", "latin1 caf\xe9.png", "",
    };
    for (const QByteArray& n : names) {
        SCOPED_TRACE(n.toHex().toStdString());
        const QString text = FileNameFromBytes(n);
        EXPECT_EQ(FileNameBytes(text), n);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(n);
        if (!utf8.hasError()) {
            EXPECT_EQ(text, decoded);
        }
    }

    const QByteArray folder = QFile::encodeName(dir_.path()) + '/';
    const QByteArray odd = folder + "a\xff\xfe.png";
    {
        QFile f(QStringLiteral("%1/plain.png").arg(dir_.path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(EncodePng(Raster(5, 4, 0xFF112233u)).value);
    }
    ASSERT_EQ(::rename(QFile::encodeName(dir_.filePath("plain.png")).constData(), odd.constData()), 0);
    const QString path = FileNameFromBytes(odd);
    const Result<Raster> loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(loaded.value.pixel(4, 3), 0xFF112233u);
    EXPECT_TRUE(IsRegularFile(path));
    // Saved back under the same bytes, not under a name with U+FFFD in it.
    ASSERT_TRUE(SaveImageFile(path, Raster(2, 2, 0xFF00FF00u), 90).ok());
    struct stat st {};
    EXPECT_EQ(::stat(odd.constData(), &st), 0);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("a\uFFFD\uFFFD.png"))));
    // A dropped or copied file: the URL's escapes are the name's bytes.
    const QUrl url(QStringLiteral("file://") + QString::fromLatin1(odd.toPercentEncoding("/")));
    EXPECT_EQ(FileNameBytes(LocalFileOfUrl(url)), odd);
    QMimeData copied;
    copied.setData(QStringLiteral("text/uri-list"), url.toEncoded() + "\r\n");
    EXPECT_EQ(ImageFromMimeData(&copied).value.pixel(1, 1), 0xFF00FF00u);
}
