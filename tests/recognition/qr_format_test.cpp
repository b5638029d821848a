// The QR reader's format stage: the format word nearest either copy of the format bits, and a read
// that stops there when no word is near.
#include "recognition/QrFormat.h"
#include "recognition/QrReader.h"

#include "QrCorpus.h"
#include "QrStageSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace qrcorpus;

// Up to 3 bits off still gives the word's level and mask; 4 bits off in both copies does not.
TEST(QrFormat, NearestWordWithinThreeBits)
{
    for (int l = 0; l < 4; ++l)
        for (int m = 0; m < 8; ++m) {
            const int word = QrFormatWord(QrLevel(l), m);
            const struct {
                int first, second;
                bool matches;
            } cases[] = {
                {word, word, true},
                {word ^ 0x7, word ^ 0x7000, true},
                {word ^ 0x4801, word ^ 0x4801, true},
                {word ^ 0xF, word ^ 0xF000, false},
            };
            for (const auto& c : cases) {
                QrLevel level = QrLevel::M;
                int mask = -1;
                EXPECT_EQ(qrread::MatchFormat(c.first, c.second, &level, &mask), c.matches)
                    << "level " << l << " mask " << m << ": " << std::hex << c.first << " " << c.second;
                if (c.matches) {
                    EXPECT_EQ(int(level), l);
                    EXPECT_EQ(mask, m);
                }
            }
        }
}

// Finder and timing patterns of a real symbol, but no format bits: the read stops at the format.
// With the symbol's format bits copied in, it gets past the format to the codewords (the data
// modules are all light).
TEST(QrFormat, ReadStopsWithoutFormatBits)
{
    const Symbol real = EncodeLibrary(MakePayload(Payload::Numeric, QrLevel::L, 2, 1), Payload::Numeric, QrLevel::L, 2);
    const int n = real.size;
    auto copy = [&](bool withFormat) {
        Symbol s;
        s.size = n;
        s.modules.assign(size_t(n) * size_t(n), 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool finder = (x < 8 && y < 8) || (x >= n - 8 && y < 8) || (x < 8 && y >= n - 8);
                const bool format = (x == 8 && (y < 9 || y >= n - 8)) || (y == 8 && (x < 9 || x >= n - 8));
                if (finder || x == 6 || y == 6 || (withFormat && format))
                    s.modules[size_t(y) * size_t(n) + size_t(x)] = real.dark(x, y);
            }
        return s;
    };
    EXPECT_STREQ(QrStopName(ReadAlone(copy(false), 4).stoppedAt), "Format");
    EXPECT_STREQ(QrStopName(ReadAlone(copy(true), 4).stoppedAt), "Codewords");
}

}  // namespace
