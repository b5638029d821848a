// The fast PNG decoder against the toolkit's reader: for every colour type and depth it takes,
// with each row filter and with transparency, both must give the same pixels; what it does not
// take (interlacing, damage of any kind) must be handed back untouched so the general reader can
// have it. The files are made here, row filter by row filter, so every case is exercised.
#include "common/ImageFiles.h"
#include "common/png/PngDecode.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body, bool badCrc = false)
{
    Put32(out, uint32_t(body.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    Put32(out, badCrc ? crc ^ 1 : crc);
}

uint8_t PaethOf(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

struct PngCase {
    int colorType, depth;
    bool trns;
    int width = 37, height = 11;
    bool interlaced = false;
    int idatPieces = 3;          // the zlib stream split over this many IDAT chunks
    const char* extraCritical = nullptr; // a critical chunk we do not know, before IDAT
    bool badIdatCrc = false;
    size_t cutTail = 0;          // bytes cut off the end of the file
    bool chunkBetweenIdats = false;
    const char* filters = nullptr; // row y's filter digit is filters[y % length]; else y % 5
    int paletteEntries = 0;        // fewer palette entries than the depth allows; 0: all of them
    std::vector<uint8_t> trnsBody = {}; // the tRNS chunk's bytes instead of the usual ones
    bool secondTrns = false;
};

int ChannelsOf(int ct) { return ct == 2 ? 3 : ct == 4 ? 2 : ct == 6 ? 4 : 1; }

// A PNG with noise pixels; row y uses filter y % 5 unless the case lists the filters.
QByteArray MakePng(const PngCase& s)
{
    const int bitsPerPixel = ChannelsOf(s.colorType) * s.depth;
    const size_t rowBytes = (size_t(s.width) * bitsPerPixel + 7) / 8;
    const int bpp = std::max(1, bitsPerPixel / 8);
    uint32_t seed = 12345u + uint32_t(s.colorType * 100 + s.depth);
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    std::vector<uint8_t> raw, prev(rowBytes, 0), filtered;
    for (int y = 0; y < s.height; ++y) {
        std::vector<uint8_t> row(rowBytes);
        for (size_t i = 0; i < rowBytes; ++i)
            // Runs of equal bytes too, so a colour key and flat areas occur.
            row[i] = (y % 3 == 1 && i > 2) ? row[i - size_t(bpp)] : rnd();
        // The key colour at x = 1.
        if (s.colorType == 2 && s.trns && s.depth == 8 && rowBytes >= 6)
            std::memcpy(row.data() + 3, "\x10\x20\x30", 3);
        if (s.colorType == 2 && s.trns && s.depth == 16 && rowBytes >= 12)
            std::memcpy(row.data() + 6, "\x00\x10\x00\x20\x00\x30", 6);
        const int f = s.filters ? s.filters[size_t(y) % std::strlen(s.filters)] - '0' : y % 5;
        filtered.push_back(uint8_t(f));
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= size_t(bpp) ? row[i - size_t(bpp)] : 0, b = prev[i],
                      c = i >= size_t(bpp) ? prev[i - size_t(bpp)] : 0;
            const int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : PaethOf(a, b, c);
            filtered.push_back(uint8_t(row[i] - pred));
        }
        prev = row;
    }
    uLongf zlen = compressBound(uLong(filtered.size()));
    std::vector<uint8_t> z(zlen);
    compress2(z.data(), &zlen, filtered.data(), uLong(filtered.size()), 6);
    z.resize(zlen);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, uint32_t(s.width));
    Put32(ihdr, uint32_t(s.height));
    ihdr.insert(ihdr.end(), {uint8_t(s.depth), uint8_t(s.colorType), 0, 0, uint8_t(s.interlaced ? 1 : 0)});
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "tEXt", {'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', 0, 'x'});
    if (s.colorType == 3) {
        std::vector<uint8_t> plte;
        for (int i = 0; i < (s.paletteEntries ? s.paletteEntries : 1 << s.depth); ++i)
            plte.insert(plte.end(), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13)});
        Chunk(out, "PLTE", plte);
    }
    for (int n = 0; n < (s.secondTrns ? 2 : 1) && s.trns; ++n) {
        if (!s.trnsBody.empty())
            Chunk(out, "tRNS", s.trnsBody);
        else if (s.colorType == 3)
            Chunk(out, "tRNS", {0, 128, 255, 7}); // the first four entries; the rest stay opaque
        else if (s.colorType == 0)
            Chunk(out, "tRNS", {0, uint8_t(s.depth == 16 ? 0x40 : 1)});
        else
            Chunk(out, "tRNS", {0, 0x10, 0, 0x20, 0, 0x30});
    }
    if (s.extraCritical)
        Chunk(out, s.extraCritical, {1, 2, 3});
    const size_t piece = (z.size() + size_t(s.idatPieces) - 1) / size_t(s.idatPieces);
    for (size_t at = 0; at < z.size(); at += piece) {
        Chunk(out, "IDAT", std::vector<uint8_t>(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + piece))),
              s.badIdatCrc && at == 0);
        if (s.chunkBetweenIdats && at == 0)
            Chunk(out, "tEXt", {'a', 0, 'b'});
    }
    Chunk(out, "IEND", {});
    out.resize(out.size() - s.cutTail);
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

QImage ToolkitDecode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

struct Decoded {
    PngDecodeStatus status;
    QImage image;
    bool targetAsked = false;
};

Decoded FastDecode(const QByteArray& bytes)
{
    Decoded d;
    d.status = DecodePng(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), [&d](int w, int h) {
        d.targetAsked = true;
        d.image = QImage(w, h, QImage::Format_ARGB32);
        d.image.fill(0xdeadbeef);
        return PngTarget{d.image.bits(), size_t(d.image.bytesPerLine())};
    });
    return d;
}

// Pixels only: the toolkit's picture also carries the colour space of the file's gAMA chunk.
::testing::AssertionResult SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << std::hex << a.pixel(x, y)
                                                     << " against " << b.pixel(x, y);
    return ::testing::AssertionSuccess();
}

// The fast decoder takes the file and gives the toolkit's pixels.
::testing::AssertionResult FastDecodesAsTheToolkit(const QByteArray& file)
{
    const QImage expected = ToolkitDecode(file);
    if (expected.isNull())
        return ::testing::AssertionFailure() << "the toolkit cannot read the file";
    const Decoded got = FastDecode(file);
    if (got.status != PngDecodeStatus::Ok)
        return ::testing::AssertionFailure() << "the fast decoder did not take the file";
    return SamePixels(got.image, expected);
}

std::string Name(const PngCase& s)
{
    return "colour type " + std::to_string(s.colorType) + ", " + std::to_string(s.depth) + " bits" +
           (s.trns ? ", tRNS" : "");
}

} // namespace

TEST(PngDecode, SamePixelsAsTheToolkitForEveryTypeDepthAndFilter)
{
    const PngCase cases[] = {
        {0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 8, false}, {0, 16, false}, {0, 2, true},
        {0, 8, true},  {0, 16, true}, {2, 8, false}, {2, 16, false}, {2, 8, true},
        {3, 1, false}, {3, 2, false}, {3, 4, false}, {3, 8, false},  {3, 8, true},  {3, 2, true},
        {4, 8, false}, {4, 16, false}, {6, 8, false}, {6, 16, false},
        {6, 8, false, 1, 1}, {2, 8, false, 1, 7}, {0, 1, false, 9, 2}, // one pixel, one column, a byte's edge
    };
    for (const PngCase& s : cases) {
        SCOPED_TRACE(Name(s));
        const QByteArray file = MakePng(s);
        EXPECT_TRUE(FastDecodesAsTheToolkit(file));
        // The program's loader gives the same picture.
        auto loaded = DecodeImage(file);
        ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
        EXPECT_TRUE(SamePixels(loaded.value.toQImage(), ToolkitDecode(file)));
    }
}

TEST(PngDecode, PaethRowsInRunsAndBesideOtherFilters)
{
    // Consecutive Paeth rows are undone in pairs: runs of even and odd length, a pair's first row
    // at the top (where Paeth is Sub) and after every other filter, one-pixel and odd widths.
    const char* patterns[] = {"4", "44", "444", "1444", "04441", "24", "3443", "4404"};
    const int types[][2] = {{2, 8}, {6, 8}, {2, 16}, {6, 16}, {4, 16}, {4, 8}, {0, 8}};
    const int sizes[][2] = {{1, 1}, {1, 6}, {2, 5}, {37, 9}, {64, 8}};
    for (const char* pattern : patterns)
        for (const auto& type : types)
            for (const auto& size : sizes) {
                PngCase s{type[0], type[1], false, size[0], size[1]};
                s.filters = pattern;
                SCOPED_TRACE(Name(s) + ", filters " + pattern + ", " + std::to_string(size[0]) + "x" +
                             std::to_string(size[1]));
                EXPECT_TRUE(FastDecodesAsTheToolkit(MakePng(s)));
            }
}

TEST(PngDecode, RowsHandedOutOneByOneAreThePicture)
{
    // The row-by-row entry point gives the same rows, in order, with one scratch reused across
    // pictures of different sizes and types (its buffers must not leak one picture into the next).
    PngScratch scratch;
    const PngCase cases[] = {{6, 8, false, 300, 40}, {2, 8, false, 37, 11}, {3, 4, true, 9, 3}, {2, 16, false, 64, 20}};
    for (const PngCase& s : cases) {
        SCOPED_TRACE(Name(s));
        const QByteArray file = MakePng(s);
        const QImage expected = ToolkitDecode(file);
        QImage got;
        int nextRow = 0;
        const PngDecodeStatus status = DecodePngRows(
            reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), scratch,
            [&](int w, int h) {
                got = QImage(w, h, QImage::Format_ARGB32);
                return true;
            },
            [&](int y, const uint32_t* pixels) {
                EXPECT_EQ(y, nextRow++);
                std::memcpy(got.scanLine(y), pixels, size_t(got.width()) * 4);
            });
        ASSERT_EQ(status, PngDecodeStatus::Ok);
        EXPECT_EQ(nextRow, expected.height());
        EXPECT_TRUE(SamePixels(got, expected));
    }
    // A refusal from begin ends the decode before any row.
    const QByteArray file = MakePng({2, 8, false});
    int rows = 0;
    EXPECT_EQ(DecodePngRows(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), scratch,
                            [](int, int) { return false; }, [&](int, const uint32_t*) { ++rows; }),
              PngDecodeStatus::NoMemory);
    EXPECT_EQ(rows, 0);
}

TEST(PngDecode, SixteenBitColourKey)
{
    // The toolkit's reader gets these wrong (it gives other pixels partial alpha); the key makes
    // exactly the pixels of that colour transparent.
    const Decoded got = FastDecode(MakePng({2, 16, true}));
    ASSERT_EQ(got.status, PngDecodeStatus::Ok);
    for (int y = 0; y < got.image.height(); ++y)
        for (int x = 0; x < got.image.width(); ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(qAlpha(got.image.pixel(x, y)), x == 1 ? 0 : 255);
        }
}

TEST(PngDecode, HandsBackWhatItDoesNotTake)
{
    struct Case {
        const char* what;
        PngCase png;
        bool toolkitReadsIt; // the general reader then decodes it as before
    };
    PngCase interlaced{2, 8, false};
    interlaced.interlaced = true;
    PngCase unknownCritical{2, 8, false};
    unknownCritical.extraCritical = "ZZZZ";
    PngCase badCrc{6, 8, false};
    badCrc.badIdatCrc = true;
    PngCase truncated{2, 8, false};
    truncated.cutTail = 30;
    PngCase split{2, 8, false};
    split.chunkBetweenIdats = true;
    PngCase badFilter{2, 8, false};
    badFilter.filters = "445"; // a row filter that does not exist, right after two Paeth rows
    // Damage readers answer differently: the general reader's answer stands.
    PngCase shortPalette{3, 8, false};
    shortPalette.paletteEntries = 4; // the noise rows use indexes up to 255
    PngCase longTrns{3, 2, true};
    longTrns.paletteEntries = 2;     // four transparency entries for two colours
    PngCase wideKey{2, 8, true};
    wideKey.trnsBody = {1, 0x10, 0, 0x20, 0, 0x30}; // a red key of 0x110 in an 8-bit picture
    PngCase twoTrns{0, 8, true};
    twoTrns.secondTrns = true;
    const Case cases[] = {
        {"interlaced", interlaced, false},
        {"an unknown critical chunk", unknownCritical, false},
        {"a bad IDAT checksum", badCrc, false},
        {"cut short", truncated, false},
        {"IDAT chunks split by another chunk", split, false},
        {"an unknown row filter", badFilter, false},
        {"a palette index past a short palette", shortPalette, true},
        {"more transparency entries than colours", longTrns, true},
        {"a colour key beyond the depth", wideKey, true},
        {"a second tRNS chunk", twoTrns, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = MakePng(c.png);
        const Decoded got = FastDecode(file);
        EXPECT_EQ(got.status, PngDecodeStatus::NotHandled);
        // Whatever the general reader makes of it, the program's loader reports the same: the
        // fast path neither invents a picture nor hides one.
        const QImage toolkit = ToolkitDecode(file);
        EXPECT_EQ(!toolkit.isNull(), c.toolkitReadsIt);
        auto loaded = DecodeImage(file);
        EXPECT_EQ(loaded.ok(), !toolkit.isNull());
        if (loaded.ok()) {
            EXPECT_TRUE(SamePixels(loaded.value.toQImage(), toolkit));
        }
    }
    // A stream that inflates to less than the header announces.
    QByteArray shortStream = MakePng({2, 8, false, 37, 11});
    {
        PngCase taller{2, 8, false, 37, 11};
        QByteArray tallFile = MakePng(taller);
        // Patch the height up and fix the header's checksum: the data no longer fills the picture.
        tallFile[16 + 7] = char(20);
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(tallFile.constData()) + 12, 17));
        for (int i = 0; i < 4; ++i)
            tallFile[29 + i] = char(crc >> (24 - 8 * i));
        const Decoded got = FastDecode(tallFile);
        EXPECT_EQ(got.status, PngDecodeStatus::NotHandled);
    }
    // Not a PNG at all, and garbage after a PNG signature.
    EXPECT_EQ(FastDecode(QByteArray("GIF89a......")).status, PngDecodeStatus::NotHandled);
    EXPECT_EQ(FastDecode(QByteArray("\x89PNG\r\n\x1a\n garbage", 17)).status, PngDecodeStatus::NotHandled);
    EXPECT_FALSE(FastDecode(shortStream.left(40)).targetAsked);
}

TEST(PngDecode, HeaderAnnouncingAHugePictureIsRefusedBeforeAnyPixelMemory)
{
    // 30000 × 30000 with a few bytes of data: refused from the header by the program's loader,
    // and the fast decoder never asks for pixel memory for data that cannot fill it.
    PngCase s{2, 8, false, 30000, 1};
    QByteArray file = MakePng(s);
    file[16 + 4] = 0, file[16 + 5] = 0, file[16 + 6] = char(0x75), file[16 + 7] = char(0x30); // height 30000
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(file.constData()) + 12, 17));
    for (int i = 0; i < 4; ++i)
        file[29 + i] = char(crc >> (24 - 8 * i));
    EXPECT_FALSE(FastDecode(file).targetAsked);
    auto loaded = DecodeImage(file);
    EXPECT_FALSE(loaded.ok());
}
