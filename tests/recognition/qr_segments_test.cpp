// The QR reader's segment stage: the decoder follows the standard's bit layout in every count
// width group and refuses malformed streams, and a read whose codewords check out but hold no
// segments stops there.
#include "recognition/QrReader.h"
#include "recognition/QrTables.h"

#include "QrCorpus.h"
#include "QrStageSupport.h"

#include <gtest/gtest.h>
#include <qrcodegen.hpp>

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// Header bits (mode + count) followed by a segment's data bits, as one codeword stream.
struct Stream {
    std::vector<bool> bits;
    Stream& add(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
        return *this;
    }
    Stream& segment(const QrSegment& s, int version)
    {
        add(uint32_t(s.getMode().getModeBits()), 4);
        add(uint32_t(s.getNumChars()), s.getMode().numCharCountBits(version));
        for (bool b : s.getData())
            bits.push_back(b);
        return *this;
    }
    std::vector<uint8_t> bytes(size_t padTo = 0) const
    {
        std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            out[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
        while (out.size() < padTo)
            out.push_back(out.size() % 2 ? 0x11 : 0xEC);
        return out;
    }
};

TEST(QrSegments, SegmentsInEveryCountWidthGroup)
{
    const std::string bytes = "h\xC3\xA9llo \x00\xFF" "end";
    const std::string bin(bytes.data(), 12);
    for (int version : {1, 9, 10, 26, 27, 40}) {
        SCOPED_TRACE(version);
        struct Case {
            std::vector<QrSegment> segs;
            std::string expected;
        };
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

TEST(QrSegments, MalformedStreamsAreRejected)
{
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
    EXPECT_EQ(out, "ok");
    // Fewer than 4 bits left end the stream without a terminator.
    ASSERT_TRUE(decode(Stream().add(1, 4).add(2, 10).add(42, 7).add(7, 3), 1, &out));
    EXPECT_EQ(out, "42");
}

// Symbols whose Reed–Solomon blocks are all right: data that starts with a terminator or an unknown
// mode stops the read at the segments; a byte segment reads.
TEST(QrSegments, ReadStopsAtDataWithoutSegments)
{
    const int version = 3;
    const QrLevel level = QrLevel::M;
    const size_t capacity = size_t(QrDataCodewords(level, version));
    const struct {
        const char* what;
        Stream data;
        QrStop stop;
    } cases[] = {
        {"terminator", Stream().add(0, 4), QrStop::Segments},
        {"structured append", Stream().add(3, 4).add(0, 16), QrStop::Segments},
        {"byte segment", Stream().add(4, 4).add(2, 8).add('o', 8).add('k', 8).add(0, 4), QrStop::None},
    };
    for (const auto& c : cases) {
        const QrCode qr(version, qrcorpus::ToEcc(level), c.data.bytes(capacity), 2);
        const QrReadResult result = qrcorpus::ReadAlone(qrcorpus::FromLibrary(qr), 3);
        EXPECT_STREQ(QrStopName(result.stoppedAt), QrStopName(c.stop)) << c.what;
        EXPECT_EQ(result.payload, c.stop == QrStop::None ? "ok" : "") << c.what;
    }
}

}  // namespace
