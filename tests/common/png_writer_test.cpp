// The capture PNG encoder: every output must be a standard PNG that libpng and Qt decode to the
// exact source pixels, with a valid chunk layout, CRCs and zlib stream (checked here with zlib,
// independently of the encoder's own deflate library).
#include "common/PngWriter.h"

#include "../bench/png/ScreenImages.h"

#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

Raster Make(int w, int h, const std::function<uint32_t(int, int)>& f)
{
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y, f(x, y));
    return r;
}

uint32_t Noise(uint64_t seed, int x, int y)
{
    uint64_t v = (uint64_t(uint32_t(x)) << 32 | uint32_t(y)) ^ (seed * 0x9E3779B97F4A7C15ull);
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ull;
    return uint32_t(v ^ (v >> 33));
}

// What a reader of the file sees, and whether the file is well formed.
struct Parsed {
    std::string error; // empty when the structure is valid
    int width = 0, height = 0, colourType = -1;
    std::vector<uint8_t> raw; // inflated IDAT data
};

uint32_t Be32(const uint8_t* p) { return qFromBigEndian<uint32_t>(p); }

// Checks signature, chunk order (IHDR first, consecutive IDATs, IEND last and nothing after),
// lengths, CRCs, the IHDR fields, the zlib stream (header, Adler-32, exact end) and the filter
// byte of every row.
Parsed ParsePng(const QByteArray& file)
{
    Parsed out;
    const auto* p = reinterpret_cast<const uint8_t*>(file.constData());
    const size_t n = size_t(file.size());
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < 8 || std::memcmp(p, sig, 8) != 0)
        return out.error = "bad signature", out;
    size_t at = 8;
    std::vector<std::string> order;
    std::vector<uint8_t> idat;
    bool idatClosed = false;
    while (at < n) {
        if (n - at < 12)
            return out.error = "truncated chunk", out;
        const uint32_t len = Be32(p + at);
        if (len > 0x7FFFFFFFu || n - at - 12 < len)
            return out.error = "chunk length out of range", out;
        const std::string type(reinterpret_cast<const char*>(p + at + 4), 4);
        const uint32_t crc = uint32_t(crc32(0, p + at + 4, len + 4));
        if (crc != Be32(p + at + 8 + len))
            return out.error = "bad CRC in " + type, out;
        const uint8_t* data = p + at + 8;
        if (type == "IHDR") {
            if (!order.empty() || len != 13)
                return out.error = "misplaced or wrong-size IHDR", out;
            out.width = int(Be32(data));
            out.height = int(Be32(data + 4));
            out.colourType = data[9];
            if (data[8] != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return out.error = "unexpected IHDR fields", out;
        } else if (type == "IDAT") {
            if (idatClosed)
                return out.error = "IDAT chunks not consecutive", out;
            idat.insert(idat.end(), data, data + len);
        } else if (!order.empty() && order.back() == "IDAT") {
            idatClosed = true;
        }
        order.push_back(type);
        at += 12 + len;
        if (type == "IEND") {
            if (len != 0 || at != n)
                return out.error = "IEND not empty or not last", out;
        }
    }
    if (order.empty() || order.front() != "IHDR" || order.back() != "IEND" || idat.empty())
        return out.error = "missing IHDR, IDAT or IEND", out;
    if (out.colourType != 2 && out.colourType != 6)
        return out.error = "unexpected colour type", out;

    const size_t bpp = out.colourType == 2 ? 3 : 4;
    const size_t rowBytes = size_t(out.width) * bpp + 1;
    out.raw.resize(rowBytes * size_t(out.height) + 1); // one spare byte: a longer stream must show up
    z_stream z{};
    inflateInit(&z);
    z.next_in = idat.data();
    z.avail_in = uInt(idat.size());
    z.next_out = out.raw.data();
    z.avail_out = uInt(out.raw.size());
    const int rc = inflate(&z, Z_FINISH);
    const size_t produced = out.raw.size() - z.avail_out, leftover = z.avail_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return out.error = "zlib stream invalid or incomplete (" + std::to_string(rc) + ")", out;
    if (leftover != 0)
        return out.error = "bytes after the end of the zlib stream", out;
    if (produced != rowBytes * size_t(out.height))
        return out.error = "wrong amount of image data", out;
    out.raw.resize(produced);
    for (int y = 0; y < out.height; ++y)
        if (out.raw[rowBytes * size_t(y)] > 4)
            return out.error = "bad filter type in row " + std::to_string(y), out;
    return out;
}

// Decoding with libpng's simplified API into B, G, R, A bytes, which is the raster's memory order.
bool DecodeWithLibpng(const QByteArray& file, Raster& out, std::string& why)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.constData(), size_t(file.size()))) {
        why = img.message;
        return false;
    }
    img.format = PNG_FORMAT_BGRA;
    out = Raster(int(img.width), int(img.height));
    const bool ok = !out.isEmpty() &&
                    png_image_finish_read(&img, nullptr, out.mutablePixels(), int(img.width) * 4, nullptr);
    if (!ok)
        why = img.message;
    png_image_free(&img);
    return ok;
}

std::string FirstDifference(const Raster& want, const Raster& got)
{
    if (want.width() != got.width() || want.height() != got.height())
        return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (want.pixel(x, y) != got.pixel(x, y)) {
                char b[96];
                std::snprintf(b, sizeof b, "pixel (%d,%d): want %08X got %08X", x, y, want.pixel(x, y), got.pixel(x, y));
                return b;
            }
    return {};
}

struct Case {
    const char* name;
    Raster raster;
    int colourType;
};

std::vector<Case> Cases()
{
    std::vector<Case> c;
    c.push_back({"1x1 opaque", Raster(1, 1, 0xFF336699u), 2});
    c.push_back({"1x1 half transparent", Raster(1, 1, 0x80FF0000u), 6});
    c.push_back({"odd widths 3x5 opaque", Make(3, 5, [](int x, int y) { return 0xFF000000u | Noise(1, x, y); }), 2});
    c.push_back({"odd widths 17x1", Make(17, 1, [](int x, int y) { return 0xFF000000u | Noise(2, x, y); }), 2});
    c.push_back({"1x17 column", Make(1, 17, [](int x, int y) { return Noise(3, x, y); }), 6});
    c.push_back({"257x9 opaque gradient", Make(257, 9, [](int x, int y) { return 0xFF000000u | uint32_t(x) << 8 | uint32_t(y * 20); }), 2});
    // Straight alpha: colour under alpha 0 and low alpha must survive unchanged.
    c.push_back({"partial alpha", Make(61, 13, [](int x, int y) { return (uint32_t((x * 37 + y) & 255) << 24) | (Noise(4, x, y) & 0xFFFFFF); }), 6});
    c.push_back({"fully transparent", Raster(33, 7), 6});
    c.push_back({"transparent with colour", Raster(5, 5, 0x00FFFFFFu), 6});
    c.push_back({"large opaque noise", Make(1001, 701, [](int x, int y) { return 0xFF000000u | Noise(5, x, y); }), 2});
    c.push_back({"large noise with alpha", Make(999, 513, [](int x, int y) { return Noise(6, x, y); }), 6});
    // Transparency confined to one row, in either half of an image large enough to be split.
    const int w = 640, h = 480;
    auto oneRow = [&](int row) {
        return Make(w, h, [row](int x, int y) {
            return y == row && x == 320 ? 0x7F102030u : 0xFF000000u | uint32_t((x ^ y) & 255) * 0x010101u;
        });
    };
    c.push_back({"alpha only in the last row", oneRow(h - 1), 6});
    c.push_back({"alpha only in the top half", oneRow(h / 2 - 1), 6});
    c.push_back({"alpha only in the first row", oneRow(0), 6});
    c.push_back({"4K screenshot-like", screenimages::MakeScreenshot(3840, 2160), 2});
    // Photo-like content is coded as literals only, band by band; with flat content beside it the
    // two codings meet inside one stream, in either order and on either thread's strip.
    const Raster photo = screenimages::MakePhoto(1920, 1080);
    c.push_back({"1080p photo-like", photo, 2});
    c.push_back({"photo-like with alpha", Make(900, 700, [&](int x, int y) {
                     return (photo.pixel(x, y) & 0xFFFFFF) | uint32_t(200 + (x + y) % 56) << 24; }), 6});
    c.push_back({"top half photo, bottom half flat", Make(1280, 720, [&](int x, int y) {
                     return y < 360 ? photo.pixel(x, y) : 0xFFE0E4EAu; }), 2});
    c.push_back({"flat top, photo bottom and a flat last band", Make(1280, 900, [&](int x, int y) {
                     return y >= 300 && y < 860 ? photo.pixel(x, y) : 0xFF202830u; }), 2});
    c.push_back({"left half photo, right half flat", Make(1280, 720, [&](int x, int y) {
                     return x < 640 ? photo.pixel(x, y) : 0xFFF5F5F5u; }), 2});
    c.push_back({"one-row photo", Make(1920, 1, [&](int x, int) { return photo.pixel(x, 500); }), 2});
    c.push_back({"one-column photo", Make(1, 1080, [&](int, int y) { return photo.pixel(700, y); }), 2});
    c.push_back({"one-column photo with alpha", Make(1, 1080, [&](int, int y) {
                     return (photo.pixel(900, y) & 0xFFFFFF) | uint32_t(y % 256) << 24; }), 6});
    return c;
}

TEST(PngWriter, RoundTripsExactlyThroughLibpngAndQt)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        auto png = WritePngBytes(c.raster);
        ASSERT_TRUE(png.ok()) << png.error.toStdString();

        const Parsed parsed = ParsePng(png.value);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.width, c.raster.width());
        EXPECT_EQ(parsed.height, c.raster.height());
        EXPECT_EQ(parsed.colourType, c.colourType);

        Raster viaLibpng;
        std::string why;
        ASSERT_TRUE(DecodeWithLibpng(png.value, viaLibpng, why)) << why;
        EXPECT_EQ(FirstDifference(c.raster, viaLibpng), "") << "libpng";

        QImage viaQt = QImage::fromData(png.value, "PNG");
        ASSERT_FALSE(viaQt.isNull());
        EXPECT_EQ(viaQt.hasAlphaChannel(), c.colourType == 6);
        EXPECT_EQ(FirstDifference(c.raster, Raster::fromQImage(viaQt)), "") << "Qt";
    }
}

TEST(PngWriter, ScreenshotChoosesFiltersAndCompresses)
{
    const Raster shot = screenimages::MakeScreenshot(1920, 1080);
    auto png = WritePngBytes(shot);
    ASSERT_TRUE(png.ok());
    const Parsed parsed = ParsePng(png.value);
    ASSERT_EQ(parsed.error, "");
    // Flat UI and text compress far below the raw size, and the per-row choice uses several filters.
    EXPECT_LT(size_t(png.value.size()), parsed.raw.size() / 10);
    std::vector<int> used(5, 0);
    const size_t rowBytes = size_t(shot.width()) * 3 + 1;
    for (int y = 0; y < shot.height(); ++y)
        ++used[parsed.raw[rowBytes * size_t(y)]];
    EXPECT_GE(std::count_if(used.begin(), used.end(), [](int n) { return n > 0; }), 2);
}

// Rows built so that each of the five PNG filters is the cheapest somewhere: dark rows (None),
// horizontally flat rows (Sub), repeated rows (Up), rows that blend their neighbours (Average),
// and flat rectangles with edges both ways (Paeth). Every filter then has to round-trip.
Raster AllFiltersImage()
{
    const int w = 96, h = 200;
    Raster r(w, h);
    for (int y = 0; y < h; ++y) {
        uint32_t* row = r.mutableRow(y);
        const uint32_t* up = y > 0 ? r.row(y - 1) : nullptr;
        switch (y % 5) {
        case 0: // near-black stripes under a bright row
            for (int x = 0; x < w; ++x)
                row[x] = 0xFF000000u | ((x + y) % 2 ? 0x030303u : 0u);
            break;
        case 1: // one colour across, different from the row above
            std::fill(row, row + w, 0xFF000000u | Noise(12, 0, y));
            break;
        case 2: // a copy of the row above with a shifted tail
            for (int x = 0; x < w; ++x)
                row[x] = x < w - 8 ? up[x] : 0xFF000000u | Noise(13, x, y);
            break;
        case 3: // the average of left and up, per channel
            for (int x = 0; x < w; ++x) {
                const uint32_t l = x > 0 ? row[x - 1] : 0, u = up[x];
                uint32_t v = 0xFF000000u;
                for (int sh = 0; sh < 24; sh += 8)
                    v |= ((((l >> sh) & 255) + ((u >> sh) & 255)) >> 1) << sh;
                row[x] = v;
            }
            break;
        default: // flat blocks: vertical edges in some columns, horizontal ones in others
            for (int x = 0; x < w; ++x)
                row[x] = (x / 7) % 2 ? up[x] : 0xFF000000u | Noise(14, x / 7, y / 3);
            break;
        }
    }
    return r;
}

TEST(PngWriter, EveryFilterTypeRoundTrips)
{
    const Raster img = AllFiltersImage();
    auto png = WritePngBytes(img);
    ASSERT_TRUE(png.ok());
    const Parsed parsed = ParsePng(png.value);
    ASSERT_EQ(parsed.error, "");
    std::vector<int> used(5, 0);
    for (int y = 0; y < img.height(); ++y)
        ++used[parsed.raw[(size_t(img.width()) * 3 + 1) * size_t(y)]];
    for (int f = 0; f < 5; ++f)
        EXPECT_GT(used[size_t(f)], 0) << "filter " << f << " never chosen";
    Raster back;
    std::string why;
    ASSERT_TRUE(DecodeWithLibpng(png.value, back, why)) << why;
    EXPECT_EQ(FirstDifference(img, back), "");
}

TEST(PngWriter, EveryCompressionLevelGivesAValidJoinedStream)
{
    // Large enough to be compressed in two strips that are joined into one zlib stream; each level
    // makes different block types and boundaries (stored blocks for the noise band).
    const Raster img = Make(640, 400, [](int x, int y) {
        if (y > 150 && y < 190)
            return 0xFF000000u | Noise(15, x, y);
        return 0xFF000000u | uint32_t((x / 9) * 0x030201u + uint32_t(y) * 0x010203u);
    });
    for (int level : {1, 2, 6, 9, 12}) {
        SCOPED_TRACE(level);
        QByteArray png;
        ASSERT_TRUE(WritePngInto(img, png, level).ok());
        ASSERT_EQ(ParsePng(png).error, "");
        // The joint is an empty stored block (00 00 FF FF); without it the encoder fell back to
        // one stream, which is valid but means the join was never exercised.
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_TRUE(png.contains(QByteArray("\x00\x00\xFF\xFF", 4)));
        }
        Raster back;
        std::string why;
        ASSERT_TRUE(DecodeWithLibpng(png, back, why)) << why;
        EXPECT_EQ(FirstDifference(img, back), "");
    }
}

TEST(PngWriter, ReusedBuffersGiveTheSameBytes)
{
    // Kept working memory and a reused output buffer must not leak one image into the next:
    // a large RGBA image, then a small RGB one, then the large one again.
    const Raster big = Make(800, 600, [](int x, int y) { return Noise(7, x, y); });
    const Raster small = Make(31, 3, [](int x, int y) { return 0xFF000000u | Noise(8, x, y); });
    const QByteArray bigFresh = WritePngBytes(big).value;
    const QByteArray smallFresh = WritePngBytes(small).value;
    QByteArray reused;
    ASSERT_TRUE(WritePngInto(big, reused).ok());
    EXPECT_EQ(reused, bigFresh);
    ASSERT_TRUE(WritePngInto(small, reused).ok());
    EXPECT_EQ(reused, smallFresh);
    ASSERT_EQ(ParsePng(reused).error, "");
    ASSERT_TRUE(WritePngInto(big, reused).ok());
    EXPECT_EQ(reused, bigFresh);
}

TEST(PngWriter, ConcurrentCallsAreIndependent)
{
    const Raster a = Make(700, 400, [](int x, int y) { return 0xFF000000u | Noise(9, x, y); });
    const Raster b = Make(500, 300, [](int x, int y) { return Noise(10, x, y); });
    const QByteArray wantA = WritePngBytes(a).value, wantB = WritePngBytes(b).value;
    std::vector<QByteArray> gotA(6), gotB(6);
    std::thread t([&] {
        for (auto& g : gotA)
            g = WritePngBytes(a).value;
    });
    for (auto& g : gotB)
        g = WritePngBytes(b).value;
    t.join();
    for (size_t i = 0; i < gotA.size(); ++i) {
        EXPECT_EQ(gotA[i], wantA);
        EXPECT_EQ(gotB[i], wantB);
    }
}

TEST(PngWriter, EmptyRasterIsAnError)
{
    auto png = WritePngBytes(Raster());
    EXPECT_FALSE(png.ok());
    EXPECT_TRUE(png.value.isEmpty());
    QByteArray out("stale");
    EXPECT_FALSE(WritePngInto(Raster(), out).ok());
    EXPECT_TRUE(out.isEmpty());
}

} // namespace
