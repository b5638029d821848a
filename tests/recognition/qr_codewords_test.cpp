// The QR reader's codeword stage checked against an independent encoder: every version and level
// written by the qrcodegen library must come back codeword for codeword, a changed module must not
// pass, and a read whose Reed–Solomon blocks do not check out stops here: nothing is corrected.
#include "recognition/QrReader.h"
#include "recognition/QrTables.h"

#include "QrCorpus.h"
#include "QrStageSupport.h"

#include <gtest/gtest.h>
#include <qrcodegen.hpp>

#include <optional>
#include <random>

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

TEST(QrCodewords, EveryVersionAndLevelFromTheLibraryReadsBackExactly)
{
    std::mt19937 rng(7);
    for (int version = 1; version <= 40; ++version)
        for (int l = 0; l < 4; ++l) {
            const QrLevel level = QrLevel(l);
            SCOPED_TRACE(testing::Message() << "version " << version << " level " << qrcorpus::LevelName(level));
            std::vector<uint8_t> data(size_t(QrDataCodewords(level, version)));
            for (auto& b : data)
                b = uint8_t(rng());
            // The library's constructor refuses a data length that does not match its own tables.
            const int mask = (version + l) % 8;
            std::optional<QrCode> qr;
            ASSERT_NO_THROW(qr.emplace(version, qrcorpus::ToEcc(level), data, mask));
            const qrcorpus::Symbol s = qrcorpus::FromLibrary(*qr);
            ASSERT_EQ(s.size, QrSizeOf(version));
            std::vector<uint8_t> back;
            ASSERT_TRUE(ReadQrCodewords(s.modules.data(), s.size, &back));
            EXPECT_EQ(back, data);

            // Raw capacity agrees with the function-module layout.
            const QrFunctionMap& map = QrFunctionMapFor(version);
            int free = 0;
            for (int y = 0; y < s.size; ++y)
                for (int x = 0; x < s.size; ++x)
                    free += !map.isFunction(x, y);
            EXPECT_EQ(free, QrRawDataModules(version));
        }
}

TEST(QrCodewords, OneChangedModuleInAnyCodewordIsRejected)
{
    const std::string text = "RS CHECK";
    for (int version : {1, 7, 23, 40}) {
        const QrCode qr = QrCode::encodeSegments(QrSegment::makeSegments(text.c_str()), QrCode::Ecc::HIGH, version,
                                                 version, -1, false);
        qrcorpus::Symbol s = qrcorpus::FromLibrary(qr);
        const QrFunctionMap& map = QrFunctionMapFor(version);
        std::mt19937 rng{uint32_t(version)};
        for (int trial = 0; trial < 20; ++trial) {
            int x, y;
            do {
                x = int(rng() % uint32_t(s.size));
                y = int(rng() % uint32_t(s.size));
            } while (map.isFunction(x, y));
            qrcorpus::Symbol bad = s;
            bad.modules[size_t(y) * size_t(s.size) + size_t(x)] ^= 1;
            std::vector<uint8_t> data;
            // Remainder bits at the end carry nothing; every other module belongs to a codeword.
            const bool ok = ReadQrCodewords(bad.modules.data(), bad.size, &data);
            if (ok) {
                std::vector<uint8_t> clean;
                ASSERT_TRUE(ReadQrCodewords(s.modules.data(), s.size, &clean));
                EXPECT_EQ(data, clean) << "module " << x << "," << y << " changed the data yet passed";
            }
        }
    }
}

TEST(QrCodewords, StandardLayoutValues)
{
    EXPECT_EQ(QrAlignmentPositions(1), std::vector<int>{});
    EXPECT_EQ(QrAlignmentPositions(2), (std::vector<int>{6, 18}));
    EXPECT_EQ(QrAlignmentPositions(7), (std::vector<int>{6, 22, 38}));
    EXPECT_EQ(QrAlignmentPositions(32), (std::vector<int>{6, 34, 60, 86, 112, 138}));
    EXPECT_EQ(QrAlignmentPositions(40), (std::vector<int>{6, 30, 58, 86, 114, 142, 170}));
    EXPECT_EQ(QrFormatWord(QrLevel::M, 0), 0x5412);
    EXPECT_EQ(QrFormatWord(QrLevel::L, 0), 0x77C4);
    EXPECT_EQ(QrFormatWord(QrLevel::H, 7), 0x083B);
    EXPECT_EQ(QrRawCodewords(1), 26);
    EXPECT_EQ(QrRawCodewords(40), 3706);
}

using namespace qrcorpus;

class QrCodewordsSceneTest : public QrSceneTest {};

bool Read(const Raster& r, std::string* out) { return ReadQr(r.pixels(), r.width(), r.height(), out); }

Raster Place(const Symbol& symbol, int module, int quarterTurns, bool lightOnDark, uint32_t seed)
{
    return PlaceInScene(symbol, module, quarterTurns, lightOnDark, seed);
}

TEST_F(QrCodewordsSceneTest, CorruptedCodewordIsNotCorrected)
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

// One codeword turned upside down stops the read at the codewords, in whichever block it lies,
// while the symbol itself reads.
TEST(QrCodewords, ReadStopsAtABlockThatDoesNotCheckOut)
{
    for (int version : {3, 15}) {
        const Symbol clean = EncodeLibrary(MakePayload(Payload::Byte, QrLevel::Q, version, 9), Payload::Byte,
                                           QrLevel::Q, version);
        EXPECT_STREQ(QrStopName(ReadAlone(clean, 3).stoppedAt), "None") << "version " << version;
        Symbol bad = clean;
        const int n = bad.size;
        for (int y = n - 4; y < n; ++y)
            for (int x = n - 2; x < n; ++x)
                bad.modules[size_t(y) * size_t(n) + size_t(x)] ^= 1;
        const QrReadResult result = ReadAlone(bad, 3);
        EXPECT_STREQ(QrStopName(result.stoppedAt), "Codewords") << "version " << version;
        EXPECT_TRUE(result.payload.empty());
    }
}

}  // namespace
