// The QR reader's finder stage: finder patterns found where a symbol has them, and a read that
// stops there when no three of them lie as a symbol's corners.
#include "recognition/QrFinder.h"
#include "recognition/QrReader.h"

#include "QrCorpus.h"
#include "QrStageSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qrcorpus;

// The three finder patterns of a symbol drawn at 40, 30 with 4-pixel modules come out first (most
// hits) at their centres and with their module size, in both polarities.
TEST(QrFinder, CandidatesAtTheFinderCentres)
{
    const Symbol s = EncodeLibrary(MakePayload(Payload::Byte, QrLevel::M, 3, 1), Payload::Byte, QrLevel::M, 3);
    const int module = 4, left = 40, top = 30;
    for (const bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "light on dark" : "dark on light");
        Raster r(300, 300, inverted ? kBlack : kWhite);
        DrawSymbol(r, s, left, top, module, inverted ? kWhite : kBlack, inverted ? kBlack : kWhite);
        std::vector<uint8_t> grey(r.pixelCount());
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = (r.pixels()[i] & 0xFF) < 128 ? 0 : 255;
        uint8_t dark[256];
        for (int g = 0; g < 256; ++g)
            dark[g] = inverted ? g > 128 : g <= 128;
        qrread::FinderScratch scratch;
        QrReadWork work;
        qrread::FindCandidates(QrGrey(grey.data(), r.width(), r.height()), dark, 128, !inverted, nullptr, INT64_MAX, 14,
                               scratch, work);
        ASSERT_GE(scratch.candidates.size(), 3u);
        const double origin = 4 + 3.5;  // quiet zone, then the middle of a finder's centre module
        const double centres[3][2] = {{origin, origin}, {origin + s.size - 7, origin}, {origin, origin + s.size - 7}};
        for (const auto& c : centres) {
            const double x = left + c[0] * module, y = top + c[1] * module;
            int near = 0;
            for (size_t i = 0; i < 3; ++i) {
                const qrread::Candidate& k = scratch.candidates[i];
                if (std::fabs(k.x - x) <= 1 && std::fabs(k.y - y) <= 1) {
                    ++near;
                    EXPECT_NEAR(k.moduleSize, module, 0.5);
                }
            }
            EXPECT_EQ(near, 1) << "no candidate at " << x << "," << y;
        }
        qrread::FindTriples(scratch.candidates, scratch.triples);
        ASSERT_FALSE(scratch.triples.empty());
        const qrread::Triple& t = scratch.triples.front();
        EXPECT_NEAR(t.topLeft.x, left + centres[0][0] * module, 1);
        EXPECT_NEAR(t.topLeft.y, top + centres[0][1] * module, 1);
        EXPECT_NEAR(t.topRight.x, left + centres[1][0] * module, 1);
        EXPECT_NEAR(t.bottomLeft.y, top + centres[2][1] * module, 1);
    }
}

// No picture here has three finder patterns as a symbol's corners, so reads stop at the finder
// stage; the whole symbol gets past it.
TEST(QrFinder, ReadStopsWithoutThreeFinders)
{
    const Symbol s = EncodeLibrary(MakePayload(Payload::Byte, QrLevel::M, 2, 3), Payload::Byte, QrLevel::M, 2);
    Symbol two = s;  // the bottom-left finder pattern and its separator painted light
    for (int y = s.size - 8; y < s.size; ++y)
        for (int x = 0; x < 8; ++x)
            two.modules[size_t(y) * size_t(s.size) + size_t(x)] = 0;
    const struct {
        const char* what;
        Raster picture;
        QrStop stop;
    } cases[] = {
        {"white", Raster(200, 200, kWhite), QrStop::NoFinder},
        {"two finder patterns", Alone(two, 4), QrStop::NoFinder},
        {"the whole symbol", Alone(s, 4), QrStop::None},
    };
    for (const auto& c : cases) {
        const QrReadResult result = ReadQr(QrPixels(c.picture.pixels(), c.picture.width(), c.picture.height()));
        EXPECT_STREQ(QrStopName(result.stoppedAt), QrStopName(c.stop)) << c.what;
    }
}

}  // namespace
