// The symbol layer of the QR reader checked against an independent encoder: every version and
// level written by the qrcodegen library must come back codeword for codeword, and the segment
// decoder must follow the standard's bit layout.
#include "recognition/QrReader.h"
#include "recognition/QrTables.h"

#include "QrCorpus.h"

#include <gtest/gtest.h>
#include <qrcodegen.hpp>

#include <optional>
#include <random>

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// Random codewords fill each symbol to its exact capacity, so no padding hides a misplaced
// codeword. The seed is fixed, which makes a failure repeatable.
TEST(QrCodec, EveryVersionAndLevelFromTheLibraryReadsBackExactly)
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
            // The mask moves on with version and level, so the 160 symbols use all eight masks.
            // The optional lets the symbol be built inside ASSERT_NO_THROW and still be used after
            // it.
            std::optional<QrCode> qr;
            ASSERT_NO_THROW(qr.emplace(version, qrcorpus::ToEcc(level), data, mask));
            const qrcorpus::Symbol s = qrcorpus::FromLibrary(*qr);
            ASSERT_EQ(s.size, QrSizeOf(version));
            std::vector<uint8_t> back;
            // The reader gets just the modules and the size, so it has to find level and mask in
            // the symbol itself. It hands back the data codewords without those for error
            // correction.
            ASSERT_TRUE(ReadQrCodewords(s.modules.data(), s.size, &back));
            EXPECT_EQ(back, data);

            // Raw capacity agrees with the function-module layout.
            const QrFunctionMap& map = QrFunctionMapFor(version);
            // The modules that are not function modules are the ones left for data. Version 1 has
            // 208 of them, 26 codewords of 8 bits.
            int free = 0;
            for (int y = 0; y < s.size; ++y)
                for (int x = 0; x < s.size; ++x)
                    free += !map.isFunction(x, y);
            EXPECT_EQ(free, QrRawDataModules(version));
        }
}

TEST(QrCodec, OneChangedModuleInAnyCodewordIsRejected)
{
    const std::string text = "RS CHECK";
    for (int version : {1, 7, 23, 40}) {
        // Equal lowest and highest versions force the wanted size, -1 lets the library choose the
        // mask, and false stops it from raising the level.
        const QrCode qr = QrCode::encodeSegments(QrSegment::makeSegments(text.c_str()), QrCode::Ecc::HIGH, version,
                                                 version, -1, false);
        qrcorpus::Symbol s = qrcorpus::FromLibrary(qr);
        const QrFunctionMap& map = QrFunctionMapFor(version);
        std::mt19937 rng{uint32_t(version)};
        for (int trial = 0; trial < 20; ++trial) {
            int x, y;
            // Draws again until the module lies outside the function patterns, since only those
            // modules can belong to a codeword.
            do {
                x = int(rng() % uint32_t(s.size));
                y = int(rng() % uint32_t(s.size));
            } while (map.isFunction(x, y));
            qrcorpus::Symbol bad = s;
            bad.modules[size_t(y) * size_t(s.size) + size_t(x)] ^= 1;
            std::vector<uint8_t> data;
            // Remainder bits at the end carry nothing; every other module belongs to a codeword.
            const bool ok = ReadQrCodewords(bad.modules.data(), bad.size, &data);
            // A changed symbol may pass only if its data equals that of the untouched one.
            if (ok) {
                std::vector<uint8_t> clean;
                ASSERT_TRUE(ReadQrCodewords(s.modules.data(), s.size, &clean));
                EXPECT_EQ(data, clean) << "module " << x << "," << y << " changed the data yet passed";
            }
        }
    }
}

TEST(QrCodec, StandardLayoutValues)
{
    EXPECT_EQ(QrAlignmentPositions(1), std::vector<int>{});
    EXPECT_EQ(QrAlignmentPositions(2), (std::vector<int>{6, 18}));
    EXPECT_EQ(QrAlignmentPositions(7), (std::vector<int>{6, 22, 38}));
    // The gaps are equal except the first, which takes up the remainder: 28 and then 26 in version
    // 32, 24 and then 28 in version 40.
    EXPECT_EQ(QrAlignmentPositions(32), (std::vector<int>{6, 34, 60, 86, 112, 138}));
    EXPECT_EQ(QrAlignmentPositions(40), (std::vector<int>{6, 30, 58, 86, 114, 142, 170}));
    // Level M with mask 0 has only zero data bits, so its word is the bare XOR pattern of the
    // format information.
    EXPECT_EQ(QrFormatWord(QrLevel::M, 0), 0x5412);
    EXPECT_EQ(QrFormatWord(QrLevel::L, 0), 0x77C4);
    EXPECT_EQ(QrFormatWord(QrLevel::H, 7), 0x083B);
    EXPECT_EQ(QrRawCodewords(1), 26);
    EXPECT_EQ(QrRawCodewords(40), 3706);
}

// Header bits (mode + count) followed by a segment's data bits, as one codeword stream.
struct Stream {
    std::vector<bool> bits;
    // Appends the lowest n bits of value, highest first: add(4, 4) gives 0100. It returns the
    // stream so that calls can be chained.
    Stream& add(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
        return *this;
    }
    Stream& segment(const QrSegment& s, int version)
    {
        add(uint32_t(s.getMode().getModeBits()), 4);
        // The width of the count depends on the mode and the version, so the decoder must be given
        // the same version. An ECI segment has a count width of 0 and adds nothing here.
        add(uint32_t(s.getNumChars()), s.getMode().numCharCountBits(version));
        for (bool b : s.getData())
            bits.push_back(b);
        return *this;
    }
    std::vector<uint8_t> bytes(size_t padTo = 0) const
    {
        // Rounds up to whole bytes; unused bits of the last one stay 0.
        std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
        // Bit 0 is the highest bit of byte 0; bit 9 lands in byte 1 with the value 64.
        for (size_t i = 0; i < bits.size(); ++i)
            out[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
        // Fills up with the two standard pad bytes by position. Text decoding has ended at the
        // terminator by then, so they must not show up in the result.
        while (out.size() < padTo)
            out.push_back(out.size() % 2 ? 0x11 : 0xEC);
        return out;
    }
};

TEST(QrCodec, SegmentsInEveryCountWidthGroup)
{
    const std::string bytes = "h\xC3\xA9llo \x00\xFF" "end";
    const std::string bin(bytes.data(), 12);
    // The first and last version of each of the three groups that share count widths: 1 to 9, 10
    // to 26 and 27 to 40.
    for (int version : {1, 9, 10, 26, 27, 40}) {
        SCOPED_TRACE(version);
        struct Case {
            std::vector<QrSegment> segs;
            std::string expected;
        };
        // Digits are packed in threes, so "00701" becomes 007 and 01, and the leading zeros must
        // survive. Kanji come out as one question mark per character. The three ECI numbers need
        // designators of one, two and three bytes and add no text of their own.
        const std::vector<Case> cases = {
            {{QrSegment::makeNumeric("0123456789")}, "0123456789"},
            {{QrSegment::makeNumeric("00701")}, "00701"},
            {{QrSegment::makeNumeric("9")}, "9"},
            {{QrSegment::makeAlphanumeric("HELLO WORLD $%*+-./:")}, "HELLO WORLD $%*+-./:"},
            {{QrSegment::makeAlphanumeric("AB C")}, "AB C"},
            {{QrSegment::makeBytes(std::vector<uint8_t>(bin.begin(), bin.end()))}, bin},
            {{qrcorpus::KanjiSegment("\x88\x9F\x93\xFA")}, "??"},
            {{QrSegment::makeEci(26), QrSegment::makeBytes({'o', 'k'})}, "ok"},
            {{QrSegment::makeEci(1000), QrSegment::makeBytes({'o', 'k'})}, "ok"},
            {{QrSegment::makeEci(100000), QrSegment::makeBytes({'o', 'k'})}, "ok"},
            {{QrSegment::makeNumeric("42"), QrSegment::makeAlphanumeric("X-1"), QrSegment::makeBytes({'a'})}, "42X-1a"},
        };
        for (const Case& c : cases) {
            Stream s;
            for (const QrSegment& seg : c.segs)
                s.segment(seg, version);
            s.add(0, 4);  // terminator
            const std::vector<uint8_t> data = s.bytes(40);
            std::string out;
            ASSERT_TRUE(DecodeQrSegments(data.data(), int(data.size()), version, &out)) << c.expected;
            EXPECT_EQ(out, c.expected);
        }
    }
}

TEST(QrCodec, MalformedStreamsAreRejected)
{
    // No padding here, so the stream ends where the case ends, apart from zero bits up to the next
    // whole byte.
    auto decode = [](const Stream& s, int version, std::string* out) {
        const std::vector<uint8_t> data = s.bytes();
        return DecodeQrSegments(data.data(), int(data.size()), version, out);
    };
    std::string out;
    // A count that promises more characters than the stream holds.
    EXPECT_FALSE(decode(Stream().add(4, 4).add(200, 8).add('a', 8), 1, &out));
    EXPECT_FALSE(decode(Stream().add(1, 4).add(9, 10).add(123, 10), 1, &out));
    EXPECT_FALSE(decode(Stream().add(2, 4).add(5, 9).add(100, 11), 1, &out));
    EXPECT_FALSE(decode(Stream().add(8, 4).add(3, 8).add(1, 13), 1, &out));
    // An ECI designator cut short.
    EXPECT_FALSE(decode(Stream().add(7, 4).add(0xC0, 8).add(0, 4), 1, &out));
    // Nothing but a terminator, or an unknown mode first.
    EXPECT_FALSE(decode(Stream().add(0, 4).add(0, 4), 1, &out));
    EXPECT_FALSE(decode(Stream().add(3, 4).add(0, 12), 1, &out));
    // An unknown mode after decoded data ends the text there.
    ASSERT_TRUE(decode(Stream().add(4, 4).add(2, 8).add('o', 8).add('k', 8).add(5, 4).add(0xFF, 8), 1, &out));
    // The same kind of unknown mode that is refused at the start is no error here, because text
    // has already been decoded.
    EXPECT_EQ(out, "ok");
    // Fewer than 4 bits left end the stream without a terminator.
    ASSERT_TRUE(decode(Stream().add(1, 4).add(2, 10).add(42, 7).add(7, 3), 1, &out));
    // 4 + 10 + 7 bits leave 3 of the 24, too few for another mode, even though they are all ones.
    EXPECT_EQ(out, "42");
}

}  // namespace
