// The QR reader on whole pictures: a corpus from two independent encoders covering versions 1–40,
// all levels and payload modes, module sizes 1–8, four orientations and both polarities, each
// placed in a screenshot-like picture; plus pictures that must not read.
#include "recognition/QrReader.h"

#include "QrCorpus.h"
#include "QrScaledCorpus.h"

#include <QImage>

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using namespace qrcorpus;

class QrReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "qr_reader_test";
        static char* argv[] = {arg0, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }
    static QGuiApplication* app_;
};
QGuiApplication* QrReaderTest::app_ = nullptr;

bool Read(const Raster& r, std::string* out) { return ReadQr(r.pixels(), r.width(), r.height(), out); }

Raster Place(const Symbol& symbol, int module, int quarterTurns, bool lightOnDark, uint32_t seed)
{
    return PlaceInScene(symbol, module, quarterTurns, lightOnDark, seed);
}

TEST_F(QrReaderTest, CorpusFromTwoEncodersReadsCompletely)
{
    const bool withQrencode = HaveQrencode();
    if (!withQrencode)
        ADD_FAILURE() << "qrencode is not installed; only the library half of the corpus ran";
    int total = 0, read = 0;
    ForEachCorpusCase(withQrencode, [&](const CorpusCase& c) {
        ASSERT_FALSE(c.image.isEmpty()) << c.what << ": encoder did not produce this version";
        ++total;
        std::string out;
        const bool ok = Read(c.image, &out);
        EXPECT_TRUE(ok) << c.what;
        if (ok) {
            EXPECT_EQ(out, c.text.expected) << c.what;
            read += out == c.text.expected;
        }
    });
    std::printf("QR corpus: %d of %d read\n", read, total);
}

TEST_F(QrReaderTest, EveryModuleSizeOrientationAndPolarity)
{
    const Text text = MakePayload(Payload::Byte, QrLevel::Q, 6, 3);
    const Symbol symbol = EncodeLibrary(text, Payload::Byte, QrLevel::Q, 6);
    ASSERT_EQ(symbol.size, 41);
    for (int module = 1; module <= 8; ++module)
        for (int turns = 0; turns < 4; ++turns)
            for (bool inverted : {false, true}) {
                std::string out;
                EXPECT_TRUE(Read(Place(symbol, module, turns, inverted, uint32_t(module * 8 + turns)), &out))
                    << "module " << module << " turns " << turns << (inverted ? " light-on-dark" : "");
                EXPECT_EQ(out, text.expected);
            }
}

TEST_F(QrReaderTest, CorruptedCodewordIsNotCorrected)
{
    for (int version : {2, 10}) {
        const Text text = MakePayload(Payload::Alphanumeric, QrLevel::H, version, 5);
        const Symbol clean = EncodeLibrary(text, Payload::Alphanumeric, QrLevel::H, version);
        std::string out;
        ASSERT_TRUE(Read(Place(clean, 3, 0, false, 11), &out));
        // Turn a whole codeword upside down: the first one in the bottom-right corner.
        Symbol bad = clean;
        const int n = bad.size;
        for (int y = n - 4; y < n; ++y)
            for (int x = n - 2; x < n; ++x)
                bad.modules[size_t(y) * size_t(n) + size_t(x)] ^= 1;
        out.clear();
        EXPECT_FALSE(Read(Place(bad, 3, 0, false, 11), &out)) << "version " << version << " read " << out;
    }
}

TEST_F(QrReaderTest, PicturesWithoutACodeAreNotRead)
{
    auto solid = [](int w, int h, uint32_t c) { return Raster(w, h, c); };
    auto pattern = [](int w, int h, auto f) {
        Raster r(w, h, 0xFFFFFFFFu);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                r.setPixel(x, y, f(x, y) ? 0xFF000000u : 0xFFFFFFFFu);
        return r;
    };
    // Three finder patterns in the right places, but nothing valid between them.
    Symbol finders;
    finders.size = 25;
    finders.modules.assign(25 * 25, 0);
    const Symbol real = EncodeLibrary(MakePayload(Payload::Numeric, QrLevel::L, 2, 1), Payload::Numeric, QrLevel::L, 2);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x)
            if ((x < 8 && y < 8) || (x >= 17 && y < 8) || (x < 8 && y >= 17) || x == 6 || y == 6)
                finders.modules[size_t(y) * 25 + size_t(x)] = real.dark(x, y);
    Raster fake(400, 400, kWhite);
    DrawSymbol(fake, finders, 20, 20, 5, kBlack, kWhite);

    std::mt19937 rng(1);
    const struct {
        const char* name;
        Raster image;
    } cases[] = {
        {"white", solid(640, 480, kWhite)},
        {"black", solid(640, 480, kBlack)},
        {"transparent", solid(640, 480, 0)},
        {"15 pixels wide", solid(15, 400, kWhite)},
        {"20 pixels high", solid(400, 20, kWhite)},
        {"noise", pattern(500, 300, [&](int, int) { return rng() & 1; })},
        {"checkerboard", pattern(500, 300, [](int x, int y) { return (x / 3 + y / 3) % 2; })},
        {"stripes 1:1:3:1:1", pattern(700, 300, [](int x, int) { return (0x5D >> (x % 8)) & 1; })},
        {"gradient", pattern(512, 256, [&](int x, int y) { return (x + y) % 256 > int(rng() % 256); })},
        {"screen", MakeScene(1280, 800, false, 3)},
        {"dark screen", MakeScene(1280, 800, true, 4)},
        {"finders only", fake},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_FALSE(Read(c.image, &out)) << c.name << " read as " << out;
    }
}

// Repeating patterns look like finder patterns everywhere. Whatever the picture, the work must
// stay proportional to its size: a few candidates compared per hit (the list of candidates grows
// with the picture), a few pixels visited per pixel by the cross-checks, and at most two passes'
// budget of module samples (2^21 each) spent trying candidate triples as corners.
TEST_F(QrReaderTest, RepeatingPatternsAndNoiseCostLinearWork)
{
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{4000, 4000}})
        for (const HostilePattern& p : HostilePatterns()) {
            const Raster image = DrawPattern(p, w, h);
            std::string out;
            QrReadWork work;
            const bool read = ReadQr(image.pixels(), w, h, &out, &work);
            const std::string what = std::string(p.name) + " at " + std::to_string(w) + "x" + std::to_string(h)
                                     + ": " + std::to_string(work.hits) + " hits, "
                                     + std::to_string(work.mergeProbes) + " probes, "
                                     + std::to_string(work.crossCheckSteps) + " cross-check steps, "
                                     + std::to_string(work.samples) + " samples";
            EXPECT_FALSE(read) << what << " read as " << out;
            EXPECT_LE(work.mergeProbes, 32 * work.hits) << what;
            EXPECT_LE(work.candidates, work.hits) << what;
            EXPECT_LE(work.crossCheckSteps, 24 * int64_t(w) * h) << what;
            EXPECT_LE(work.samples, 2 * (int64_t(1) << 21)) << what;
            // The lattice is there to reach the sample budget, which would otherwise go untested.
            if (std::string(p.name) == "finder lattice 2" && w == 1920)
                EXPECT_GT(work.samples, int64_t(1) << 20) << what;
        }
}

TEST_F(QrReaderTest, HalfTransparentPixelsCountAsWhite)
{
    const Text text = MakePayload(Payload::Numeric, QrLevel::M, 3, 2);
    const Symbol s = EncodeLibrary(text, Payload::Numeric, QrLevel::M, 3);
    struct Case {
        uint32_t dark, light;
        bool readable;
    } cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, true},
        {0x00000000u, 0xFFFFFFFFu, true},   // fully transparent still uses its colour
        {0x80000000u, 0x00FFFFFFu, true},
        {0x7F000000u, 0xFFFFFFFFu, false},  // half-transparent dark reads white
        {0x01000000u, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        Raster r(300, 300, c.light);
        DrawSymbol(r, s, 10, 10, 4, c.dark, c.light);
        std::string out;
        EXPECT_EQ(Read(r, &out), c.readable) << std::hex << c.dark << " on " << c.light;
        if (c.readable) {
            EXPECT_EQ(out, text.expected);
        }
    }
}

// Codes as a scaled desktop or a zoomed page shows them: drawn with 1 or 2 device pixels per
// module, then the page smoothly resampled, so modules are 1.3–2 pixels wide with grey edges.
// Crops of the scaled-code benchmark's pictures (`QR_SCALED_SAVE`) with the text around the code;
// a single threshold and pixel-wise sampling read none of them.
TEST_F(QrReaderTest, SoftCodesFromScaledScreensRead)
{
    const struct {
        const char* file;
        int code;  // index into ScaledCorpusCodes(): v2-L, v4-M, v7-Q, v11-H
        int module, scale;
        Filter filter;
    } cases[] = {
        {"v4-M-m1-175-bilinear", 1, 1, 175, Filter::Bilinear},
        {"v2-L-m1-175-bilinear", 0, 1, 175, Filter::Bilinear},
        {"v7-Q-m1-175-bicubic", 2, 1, 175, Filter::Bicubic},
        {"v2-L-m1-150-bicubic", 0, 1, 150, Filter::Bicubic},
        {"v4-M-m1-200-bicubic", 1, 1, 200, Filter::Bicubic},
        {"v11-H-m1-200-bilinear", 3, 1, 200, Filter::Bilinear},
        {"v4-M-m2-67-bicubic", 1, 2, 67, Filter::Bicubic},
        {"v7-Q-m2-80-bilinear", 2, 2, 80, Filter::Bilinear},
        {"v11-H-m2-80-bicubic", 3, 2, 80, Filter::Bicubic},
    };
    for (const auto& c : cases) {
        const QImage image(QStringLiteral(ORV_TEST_DATA "/scaled-qr/") + QLatin1String(c.file) + QStringLiteral(".png"));
        ASSERT_FALSE(image.isNull()) << c.file;
        const ScaledCode& code = ScaledCorpusCodes()[size_t(c.code)];
        const Text text = MakePayload(Payload::Byte, code.level, code.version, ScaledCaseSeed(c.module, c.scale, c.filter, c.code));
        std::string out;
        EXPECT_TRUE(Read(Raster::fromQImage(image.convertToFormat(QImage::Format_ARGB32)), &out)) << c.file;
        EXPECT_EQ(out, text.expected) << c.file;
    }
}

TEST_F(QrReaderTest, NullAndDegenerateArguments)
{
    std::string out;
    const Raster r(100, 100, kWhite);
    EXPECT_FALSE(ReadQr(nullptr, 100, 100, &out));
    EXPECT_FALSE(ReadQr(r.pixels(), 100, 100, nullptr));
    EXPECT_FALSE(ReadQr(r.pixels(), -100, 100, &out));
    EXPECT_FALSE(ReadQr(r.pixels(), 100, 0, &out));
}

}  // namespace
