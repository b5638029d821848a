// The QR reader's front on whole pictures: a corpus from two independent encoders covering
// versions 1–40, all levels and payload modes, module sizes 1–8, four orientations and both
// polarities, each placed in a screenshot-like picture; pictures that must not read, with the
// work they may cost; and the picture as a view (stride, bad arguments).
#include "recognition/QrReader.h"

#include "QrCorpus.h"
#include "QrStageSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace qrcorpus;

class QrReaderTest : public QrSceneTest {};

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

TEST_F(QrReaderTest, NullAndDegenerateArguments)
{
    std::string out;
    const Raster r(100, 100, kWhite);
    EXPECT_FALSE(ReadQr(nullptr, 100, 100, &out));
    EXPECT_FALSE(ReadQr(r.pixels(), 100, 100, nullptr));
    EXPECT_FALSE(ReadQr(r.pixels(), -100, 100, &out));
    EXPECT_FALSE(ReadQr(r.pixels(), 100, 0, &out));
}

// Stopped before any stage: the arguments describe no picture the reader can use. A 21 × 21 view
// of a larger white picture is fine and stops at the first stage.
TEST(QrReaderInput, BadInputStopsBeforeAnyStage)
{
    const Raster r(100, 100, kWhite);
    const struct {
        const char* what;
        QrPixels picture;
        QrStop stop;
    } cases[] = {
        {"no pixels", QrPixels(nullptr, 100, 100), QrStop::BadInput},
        {"negative width", QrPixels(r.pixels(), -100, 100), QrStop::BadInput},
        {"20 wide", QrPixels(r.pixels(), 20, 100, 100), QrStop::BadInput},
        {"20 high", QrPixels(r.pixels(), 100, 20), QrStop::BadInput},
        {"stride under the width", QrPixels(r.pixels(), 100, 50, 99), QrStop::BadInput},
        {"21 x 21 of a wider picture", QrPixels(r.pixels(), 21, 21, 100), QrStop::NoFinder},
    };
    for (const auto& c : cases) {
        const QrReadResult result = ReadQr(c.picture);
        EXPECT_STREQ(QrStopName(result.stoppedAt), QrStopName(c.stop)) << c.what;
        EXPECT_FALSE(result) << c.what;
        EXPECT_TRUE(result.payload.empty()) << c.what;
        if (c.stop == QrStop::BadInput) {
            EXPECT_EQ(result.work.hits + result.work.crossCheckSteps + result.work.samples, 0) << c.what;
        }
    }
}

auto WorkOf(const QrReadResult& r)
{
    const QrReadWork& w = r.work;
    return std::tuple(w.hits, w.candidates, w.mergeProbes, w.crossCheckSteps, w.triples, w.samples);
}

// A picture seen through a view into a larger buffer (rows further apart than its width, other
// pixels around it) reads exactly as the same picture on its own: same result, same work. One
// sharp code and one soft code from a scaled screen, which only the soft retry reads.
TEST_F(QrReaderTest, PictureInsideALargerBufferReadsAsItself)
{
    const Text text = MakePayload(Payload::Byte, QrLevel::M, 5, 4);
    const Raster sharp = Place(EncodeLibrary(text, Payload::Byte, QrLevel::M, 5), 3, 1, false, 5);
    const QImage image(QStringLiteral(ORV_TEST_DATA "/scaled-qr/v4-M-m1-175-bilinear.png"));
    ASSERT_FALSE(image.isNull());
    const Raster soft = Raster::fromQImage(image.convertToFormat(QImage::Format_ARGB32));
    const HostilePattern around = HostilePatterns()[5];  // tiled finder patterns
    for (const Raster* r : {&sharp, &soft}) {
        const int w = r->width(), h = r->height(), stride = w + 41, left = 13, top = 7;
        const QrReadResult alone = ReadQr(QrPixels(r->pixels(), w, h));
        ASSERT_TRUE(alone) << QrStopName(alone.stoppedAt);
        std::vector<uint32_t> buffer(size_t(stride) * size_t(h + 9));
        for (int y = 0; y < h + 9; ++y)
            for (int x = 0; x < stride; ++x)
                buffer[size_t(y) * size_t(stride) + size_t(x)] = around.dark(x, y) ? kBlack : kWhite;
        for (int y = 0; y < h; ++y)
            std::copy(r->row(y), r->row(y) + w, buffer.begin() + std::ptrdiff_t(top + y) * stride + left);
        const QrReadResult inside = ReadQr(QrPixels(buffer.data() + std::ptrdiff_t(top) * stride + left, w, h, stride));
        EXPECT_TRUE(inside) << QrStopName(inside.stoppedAt);
        EXPECT_EQ(inside.payload, alone.payload);
        EXPECT_EQ(WorkOf(inside), WorkOf(alone));
    }
}

}  // namespace
