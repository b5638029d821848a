// The PNG encoder's DEFLATE parts: the strip joiner (the block walker that finds a stream's final
// block, the rewrite that lets a second stream follow it, and the Adler-32 combination), and the
// literal-only blocks written for photo-like bands with the choice of which bands get them. Streams are
// built bit by bit here (stored, fixed and dynamic blocks, well formed and broken) or made by
// libdeflate; zlib, independent of both, says what a stream really contains. Every input lies
// against an unreadable page, so a read past its end fails the test at once.
#include "common/png/DeflateJoin.h"
#include "common/png/LiteralBlocks.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using png_detail::Adler32Combine;
using png_detail::FindFinalBlock;
using png_detail::MakeNonFinal;
using Bytes = std::vector<uint8_t>;

// A copy of some bytes followed by `room` writable bytes and then an unreadable page.
class Fenced {
public:
    explicit Fenced(const Bytes& bytes, size_t room = 0)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t used = bytes.size() + room;
        span_ = (used + page - 1) / page * page + page;
        void* mem = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(mem, MAP_FAILED);
        base_ = static_cast<uint8_t*>(mem);
        mprotect(base_ + span_ - page, page, PROT_NONE);
        data_ = base_ + span_ - page - used;
        if (!bytes.empty())
            std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~Fenced() { munmap(base_, span_); }
    Fenced(const Fenced&) = delete;
    Fenced& operator=(const Fenced&) = delete;
    uint8_t* data() { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t span_ = 0;
};

// Writes bits in DEFLATE's order: values least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
public:
    BitWriter& bits(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1);
        return *this;
    }
    BitWriter& code(uint32_t code, int len)
    {
        for (int i = len - 1; i >= 0; --i)
            bit((code >> i) & 1);
        return *this;
    }
    BitWriter& align()
    {
        while (pos_ % 8)
            bit(0);
        return *this;
    }
    BitWriter& byte(uint8_t b)
    {
        return bits(b, 8);
    }
    size_t pos() const { return pos_; }
    const Bytes& bytes() const { return out_; }

private:
    void bit(uint32_t b)
    {
        if (pos_ % 8 == 0)
            out_.push_back(0);
        out_.back() |= uint8_t(b << (pos_ % 8));
        ++pos_;
    }
    Bytes out_;
    size_t pos_ = 0;
};

// Canonical Huffman codes from code lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> Canonical(const std::vector<int>& lens)
{
    int count[16] = {};
    for (int l : lens)
        ++count[l];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + uint32_t(count[bits - 1])) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lens.size());
    for (size_t s = 0; s < lens.size(); ++s)
        if (lens[s])
            codes[s] = next[lens[s]]++;
    return codes;
}

// Fixed Huffman codes (RFC 1951, 3.2.6).
void FixedLit(BitWriter& w, int sym)
{
    if (sym < 144)
        w.code(uint32_t(0x30 + sym), 8);
    else if (sym < 256)
        w.code(uint32_t(0x190 + sym - 144), 9);
    else if (sym < 280)
        w.code(uint32_t(sym - 256), 7);
    else
        w.code(uint32_t(0xC0 + sym - 280), 8);
}

void Stored(BitWriter& w, bool final, const std::string& text)
{
    w.bits(final, 1).bits(0, 2).align();
    w.bits(uint32_t(text.size()), 16).bits(uint32_t(text.size()) ^ 0xFFFF, 16);
    for (char c : text)
        w.byte(uint8_t(c));
}

// A complete code-length code (zlib refuses incomplete ones): symbols 0..12 four bits long,
// 13..18 five bits long.
std::array<int, 19> CompleteClc()
{
    std::array<int, 19> cl{};
    for (int s = 0; s < 19; ++s)
        cl[size_t(s)] = s < 13 ? 4 : 5;
    return cl;
}

// A dynamic block's header. nlit and ndist are written as given (5 bits each), so values that
// DEFLATE does not allow can be written too; `seq` is the code-length symbols with the value of
// their extra bits.
struct ClSym {
    int sym, extra;
};
void DynamicHeader(BitWriter& w, bool final, int nlit, int ndist, const std::array<int, 19>& cl,
                   const std::vector<ClSym>& seq)
{
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.bits(final, 1).bits(2, 2).bits(uint32_t(nlit - 257), 5).bits(uint32_t(ndist - 1), 5).bits(15, 4);
    for (int i = 0; i < 19; ++i)
        w.bits(uint32_t(cl[size_t(order[i])]), 3);
    const std::vector<uint32_t> codes = Canonical(std::vector<int>(cl.begin(), cl.end()));
    for (const ClSym& s : seq) {
        w.code(codes[size_t(s.sym)], cl[size_t(s.sym)]);
        if (s.sym == 16)
            w.bits(uint32_t(s.extra), 2);
        else if (s.sym == 17)
            w.bits(uint32_t(s.extra), 3);
        else if (s.sym == 18)
            w.bits(uint32_t(s.extra), 7);
    }
}

std::vector<ClSym> Plain(const std::vector<int>& lens)
{
    std::vector<ClSym> seq;
    for (int l : lens)
        seq.push_back({l, 0});
    return seq;
}

// The literal/length lengths of the small dynamic block used below: 'a', 'b', end of block and
// length 3 (symbol 257), two bits each; the distance code has symbols 0 and 1, one bit each.
std::vector<int> SmallLitLens()
{
    std::vector<int> lens(258, 0);
    lens['a'] = lens['b'] = lens[256] = lens[257] = 2;
    return lens;
}

// "abbbb": 'a', 'b', then 3 bytes from distance 1, then the end of the block.
void SmallDynamicBody(BitWriter& w)
{
    const std::vector<int> lens = SmallLitLens();
    const std::vector<uint32_t> c = Canonical(lens);
    w.code(c['a'], 2).code(c['b'], 2).code(c[257], 2).code(0, 1).code(c[256], 2);
}

std::vector<ClSym> SmallDynamicLengths()
{
    std::vector<int> lens = SmallLitLens();
    lens.push_back(1);
    lens.push_back(1);
    return Plain(lens);
}

Bytes Deflate(const std::string& text, int level)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, text.size()));
    out.resize(libdeflate_deflate_compress(c, text.data(), text.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// Text that compresses into several dynamic blocks at the usual levels.
std::string LongText(size_t bytes)
{
    std::string s;
    uint32_t x = 12345;
    while (s.size() < bytes) {
        x = x * 1103515245u + 12345u;
        s += "row " + std::to_string(x % 1000) + (x & 0x10000 ? " filtered\n" : " sub\n");
    }
    return s;
}

// What zlib makes of a raw DEFLATE stream: the text, and how many bytes the stream took.
struct Inflated {
    bool ok = false;
    std::string text;
    size_t used = 0;
};
Inflated Inflate(const Bytes& in)
{
    Inflated r;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return r;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    char buf[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        r.text.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK && z.avail_out == 0);
    r.ok = rc == Z_STREAM_END;
    r.used = in.size() - z.avail_in;
    inflateEnd(&z);
    return r;
}

struct Walk {
    bool ok = false;
    size_t finalHeaderBit = 0, endBit = 0;
};
Walk RunWalker(const Bytes& stream)
{
    Fenced f(stream);
    Walk w;
    w.ok = FindFinalBlock(f.data(), stream.size(), w.finalHeaderBit, w.endBit);
    return w;
}

struct Valid {
    const char* what;
    Bytes stream;
    std::string text;
    size_t finalHeaderBit, endBit;   // SIZE_MAX: not known in advance, checked against zlib
};

std::vector<Valid> ValidStreams()
{
    std::vector<Valid> v;
    constexpr size_t kAny = SIZE_MAX;
    {
        BitWriter w;
        Stored(w, true, "hello");
        v.push_back({"stored", w.bytes(), "hello", 0, 80});
    }
    {
        BitWriter w;
        Stored(w, true, "");
        v.push_back({"empty stored", w.bytes(), "", 0, 40});
    }
    {
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        FixedLit(w, 'a');
        FixedLit(w, 256);
        v.push_back({"fixed", w.bytes(), "a", 0, 18});
    }
    {
        // Six literals, a 258-byte match at distance 5 (code 4 and one extra bit), literal 200
        // (a nine-bit code).
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        for (char c : std::string("abcdef"))
            FixedLit(w, c);
        FixedLit(w, 285);
        w.code(4, 5).bits(0, 1);
        FixedLit(w, 200);
        FixedLit(w, 256);
        std::string text = "abcdef";
        for (int i = 0; i < 258; ++i)
            text += text[text.size() - 5];
        text += char(200);
        v.push_back({"fixed with a long match", w.bytes(), text, 0, 3 + 6 * 8 + 8 + 6 + 9 + 7});
    }
    {
        BitWriter w;
        DynamicHeader(w, true, 258, 2, CompleteClc(), SmallDynamicLengths());
        SmallDynamicBody(w);
        v.push_back({"dynamic, built", w.bytes(), "abbbb", 0, w.pos()});
    }
    {
        // Non-final fixed, non-final stored, non-final dynamic, then a final stored block.
        BitWriter w;
        w.bits(0, 1).bits(1, 2);
        FixedLit(w, 'x');
        FixedLit(w, 256);
        Stored(w, false, "yz");
        DynamicHeader(w, false, 258, 2, CompleteClc(), SmallDynamicLengths());
        SmallDynamicBody(w);
        const size_t last = w.pos();
        Stored(w, true, "!");
        v.push_back({"four blocks", w.bytes(), "xyzabbbb!", last, w.pos()});
    }
    {
        // The first final block ends the stream; what follows it is not looked at.
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        FixedLit(w, 'a');
        FixedLit(w, 256);
        const size_t end = w.pos();
        w.bits(0, 1).bits(3, 2).bits(0xFFFFFFFF, 32);   // a block of the reserved type
        v.push_back({"bytes after the final block", w.bytes(), "a", 0, end});
    }
    const std::string longText = LongText(600 * 1024);
    // Several blocks each: stored blocks hold at most 64 KiB, and libdeflate ends a Huffman block
    // after at most 300 000 bytes of input.
    v.push_back({"libdeflate level 0", Deflate(longText, 0), longText, kAny, kAny});
    v.push_back({"libdeflate level 1", Deflate(longText, 1), longText, kAny, kAny});
    v.push_back({"libdeflate level 4", Deflate(longText, 4), longText, kAny, kAny});
    v.push_back({"libdeflate, short text", Deflate("a", 6), "a", kAny, kAny});
    v.push_back({"libdeflate, empty", Deflate("", 6), "", kAny, kAny});
    return v;
}

TEST(PngDeflateWalker, FindsTheFinalBlockOfWellFormedStreams)
{
    for (const Valid& c : ValidStreams()) {
        SCOPED_TRACE(c.what);
        const Inflated z = Inflate(c.stream);
        ASSERT_TRUE(z.ok);
        ASSERT_EQ(z.text, c.text);   // the stream is what the case says it is
        const Walk w = RunWalker(c.stream);
        ASSERT_TRUE(w.ok);
        if (c.finalHeaderBit != SIZE_MAX) {
            EXPECT_EQ(w.finalHeaderBit, c.finalHeaderBit);
            EXPECT_EQ(w.endBit, c.endBit);
        }
        // The final block's header has BFINAL set, and the stream ends in the byte zlib stops in.
        EXPECT_EQ((c.stream[w.finalHeaderBit / 8] >> (w.finalHeaderBit % 8)) & 1, 1);
        EXPECT_LT(w.finalHeaderBit, w.endBit);
        EXPECT_EQ((w.endBit + 7) / 8, z.used);
    }
}

TEST(PngDeflateWalker, RefusesMalformedStreams)
{
    struct Case {
        const char* what;
        Bytes stream;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header cut short", {0x01}});
    {
        BitWriter w;
        w.bits(1, 1).bits(3, 2).bits(0, 16);
        cases.push_back({"reserved block type", w.bytes()});
    }
    {
        BitWriter w;
        w.bits(1, 1).bits(0, 2).align().bits(5, 16).bits(5, 16);
        for (char c : std::string("hello"))
            w.byte(uint8_t(c));
        cases.push_back({"stored length and complement disagree", w.bytes()});
    }
    {
        BitWriter w;
        w.bits(1, 1).bits(0, 2).align().bits(6, 16).bits(6 ^ 0xFFFF, 16);
        for (char c : std::string("hello"))
            w.byte(uint8_t(c));
        cases.push_back({"stored block longer than the data", w.bytes()});
    }
    {
        BitWriter w;
        Stored(w, false, "abc");
        cases.push_back({"no final block", w.bytes()});
    }
    {
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        FixedLit(w, 'a');
        FixedLit(w, 286);
        cases.push_back({"fixed, length symbol 286", w.bytes()});
    }
    {
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        FixedLit(w, 'a');
        FixedLit(w, 257);
        w.code(30, 5);
        FixedLit(w, 256);
        cases.push_back({"fixed, distance symbol 30", w.bytes()});
    }
    std::vector<int> tooMany = SmallLitLens();
    tooMany.resize(287, 0);
    tooMany.push_back(1);
    tooMany.push_back(1);
    {
        BitWriter w;
        DynamicHeader(w, true, 287, 2, CompleteClc(), Plain(tooMany));
        SmallDynamicBody(w);
        cases.push_back({"dynamic, 287 literal/length codes", w.bytes()});
    }
    {
        std::vector<int> lens = SmallLitLens();
        lens.resize(258 + 31, 1);
        BitWriter w;
        DynamicHeader(w, true, 258, 31, CompleteClc(), Plain(lens));
        SmallDynamicBody(w);
        cases.push_back({"dynamic, 31 distance codes", w.bytes()});
    }
    {
        std::array<int, 19> cl;
        cl.fill(1);
        BitWriter w;
        DynamicHeader(w, true, 258, 2, cl, SmallDynamicLengths());
        SmallDynamicBody(w);
        cases.push_back({"dynamic, over-subscribed code-length code", w.bytes()});
    }
    {
        std::vector<ClSym> seq = {{16, 0}};
        const std::vector<ClSym> rest = SmallDynamicLengths();
        seq.insert(seq.end(), rest.begin() + 3, rest.end());
        BitWriter w;
        DynamicHeader(w, true, 258, 2, CompleteClc(), seq);
        SmallDynamicBody(w);
        cases.push_back({"dynamic, repeat with nothing before it", w.bytes()});
    }
    {
        std::vector<ClSym> seq = {{18, 127}, {18, 127}, {18, 127}};   // 414 zeros for 260 lengths
        BitWriter w;
        DynamicHeader(w, true, 258, 2, CompleteClc(), seq);
        cases.push_back({"dynamic, repeat past the table", w.bytes()});
    }
    {
        std::vector<int> lens(258, 0);
        lens['a'] = lens['b'] = 1;   // no end-of-block code
        lens.push_back(1);
        lens.push_back(1);
        BitWriter w;
        DynamicHeader(w, true, 258, 2, CompleteClc(), Plain(lens));
        w.code(0, 1).code(1, 1);
        cases.push_back({"dynamic, no end-of-block code", w.bytes()});
    }
    {
        std::vector<int> lens(258, 0);
        lens['a'] = 1;
        lens[256] = 2;   // codes 0 and 10; 11 is unused
        lens.push_back(1);
        lens.push_back(1);
        BitWriter w;
        DynamicHeader(w, true, 258, 2, CompleteClc(), Plain(lens));
        w.code(0, 1).code(3, 2).code(2, 2);
        cases.push_back({"dynamic, a code the block does not define", w.bytes()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(RunWalker(c.stream).ok);
    }
}

// A stream cut anywhere before the end of its final block is refused, and nothing past the
// cut is read (the page after the cut is unreadable).
TEST(PngDeflateWalker, RefusesEveryCutBeforeTheEnd)
{
    for (const Valid& c : ValidStreams()) {
        SCOPED_TRACE(c.what);
        const Walk whole = RunWalker(c.stream);
        ASSERT_TRUE(whole.ok);
        const size_t needed = (whole.endBit + 7) / 8;
        // Long streams are cut at a few hundred places spread over them, and everywhere near the end.
        const size_t step = needed > 400 ? needed / 200 : 1;
        for (size_t cut = 0; cut < needed; cut += (needed - cut <= 64 ? 1 : step)) {
            const Bytes prefix(c.stream.begin(), c.stream.begin() + ptrdiff_t(cut));
            ASSERT_FALSE(RunWalker(prefix).ok) << "cut at " << cut << " of " << needed;
        }
    }
}

// Flipping any one bit of a real stream gives a result without reading out of bounds; when the
// walker still accepts it, the answer is consistent.
TEST(PngDeflateWalker, SurvivesEverySingleBitFlip)
{
    const Bytes stream = Deflate(LongText(4000), 6);
    ASSERT_GT(stream.size(), 200u);
    for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
        Bytes bad = stream;
        bad[bit / 8] ^= uint8_t(1u << (bit % 8));
        const Walk w = RunWalker(bad);
        if (!w.ok)
            continue;
        EXPECT_LE(w.endBit, bad.size() * 8) << bit;
        EXPECT_EQ((bad[w.finalHeaderBit / 8] >> (w.finalHeaderBit % 8)) & 1, 1) << bit;
    }
}

// A stream made non-final and followed by another decodes as both texts in turn, whatever bit
// the first one ended on.
TEST(PngDeflateWalker, NonFinalStreamJoinsTheNext)
{
    std::vector<Valid> firsts = ValidStreams();
    std::vector<bool> endings(8, false);
    for (int k = 0; k < 8; ++k) {
        // k nine-bit literals: the block ends on bit (10 + 9k) % 8, a different one for each k.
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        for (int i = 0; i < k; ++i)
            FixedLit(w, 200);
        FixedLit(w, 256);
        firsts.push_back({"nine-bit literals", w.bytes(), std::string(size_t(k), char(200)), 0, w.pos()});
    }
    const std::string secondText = LongText(20000);
    const Bytes second = Deflate(secondText, 6);
    for (const Valid& c : firsts) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.text.size()) + " bytes");
        Fenced f(c.stream, 5);
        const size_t len = MakeNonFinal(f.data(), c.stream.size());
        ASSERT_GT(len, 0u);
        EXPECT_LE(len, c.stream.size() + 5);
        const Walk w = RunWalker(c.stream);
        endings[w.endBit % 8] = true;
        Bytes joined(f.data(), f.data() + len);
        EXPECT_EQ(Bytes(joined.end() - 4, joined.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
        joined.insert(joined.end(), second.begin(), second.end());
        const Inflated z = Inflate(joined);
        ASSERT_TRUE(z.ok);
        EXPECT_TRUE(z.text == c.text + secondText);
        EXPECT_EQ(z.used, joined.size());
    }
    EXPECT_EQ(endings, std::vector<bool>(8, true));

    BitWriter bad;
    Stored(bad, false, "abc");
    Fenced f(bad.bytes(), 5);
    EXPECT_EQ(MakeNonFinal(f.data(), bad.bytes().size()), 0u);
}

TEST(PngDeflateWalker, Adler32OfJoinedParts)
{
    Bytes all(300000);
    uint32_t x = 1;
    for (uint8_t& b : all) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    struct Case {
        size_t lenA, lenB;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {5, 7}, {65521, 3}, {3, 65521}, {65520, 65522},
                          {100000, 2 * 65521 + 5}, {1, 299999}};
    for (const Case& c : cases) {
        const uint32_t a = libdeflate_adler32(1, all.data(), c.lenA);
        const uint32_t b = libdeflate_adler32(1, all.data() + c.lenA, c.lenB);
        EXPECT_EQ(Adler32Combine(a, b, c.lenB), libdeflate_adler32(1, all.data(), c.lenA + c.lenB))
            << c.lenA << " + " << c.lenB;
    }
}

// Inputs for literal-only blocks, each with its own hazard.
struct LiteralCase {
    const char* what;
    Bytes data;
};

std::vector<LiteralCase> LiteralCases()
{
    std::vector<LiteralCase> v;
    uint32_t x = 7;
    auto rnd = [&x] { return x = x * 1664525u + 1013904223u, x >> 24; };
    v.push_back({"empty", {}});
    v.push_back({"one byte", {42}});
    v.push_back({"one value repeated", Bytes(5000, 0)});
    v.push_back({"two values", Bytes{1, 2, 2, 1, 2, 2, 2, 1}});
    {
        // Counts doubling from value to value: an unlimited Huffman code would need 19-bit codes
        // (with end-of-block), so the 15-bit limit must be enforced.
        Bytes b{0};
        for (int sym = 0; sym < 18; ++sym)
            b.insert(b.end(), size_t(1) << sym, uint8_t(sym * 9));
        v.push_back({"doubling counts", b});
    }
    {
        // Photo residuals: small values around zero, more than one block's worth.
        Bytes b(png_detail::kLiteralBlockBytes * 2 + 12345);
        for (uint8_t& c : b)
            c = uint8_t(int(rnd() % 9) + int(rnd() % 5) - 6);
        v.push_back({"photo-like residuals", b});
    }
    {
        // Incompressible: written as stored blocks, more than one stored block's worth.
        Bytes b(3 * 65535 + 77);
        for (uint8_t& c : b)
            c = uint8_t(rnd());
        v.push_back({"uniform noise", b});
    }
    return v;
}

TEST(PngLiteralBlocks, DecodeExactlyWithZlibLibdeflateAndTheWalker)
{
    for (const LiteralCase& c : LiteralCases()) {
        for (bool final : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (final ? ", final" : ", not final"));
            // The whole bound and not a byte more: a write past it hits the unreadable page.
            const size_t bound = png_detail::LiteralBlocksBound(c.data.size());
            Fenced f({}, bound);
            const size_t len = png_detail::WriteLiteralBlocks(c.data.data(), c.data.size(), final, f.data());
            ASSERT_GT(len, 0u);
            ASSERT_LE(len + 8, bound);
            Bytes stream(f.data(), f.data() + len);
            const std::string text(c.data.begin(), c.data.end());
            if (!final) {
                // Ends byte-aligned with an empty stored block, so another stream can follow.
                ASSERT_GE(len, 5u);
                EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
                const Bytes second = Deflate("and the next strip", 6);
                Bytes joined = stream;
                joined.insert(joined.end(), second.begin(), second.end());
                const Inflated z = Inflate(joined);
                ASSERT_TRUE(z.ok);
                EXPECT_TRUE(z.text == text + "and the next strip");
                EXPECT_EQ(z.used, joined.size());
                continue;
            }
            const Inflated z = Inflate(stream);
            ASSERT_TRUE(z.ok);
            EXPECT_TRUE(z.text == text);
            EXPECT_EQ(z.used, stream.size());
            // libdeflate (the program's own PNG reader) is stricter about codes than zlib.
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            Bytes back(c.data.size() + 1);
            size_t got = 0;
            EXPECT_EQ(libdeflate_deflate_decompress(d, stream.data(), stream.size(), back.data(), back.size(), &got),
                      LIBDEFLATE_SUCCESS);
            libdeflate_free_decompressor(d);
            back.resize(got);
            EXPECT_EQ(back, c.data);
            const Walk w = RunWalker(stream);
            EXPECT_TRUE(w.ok);
            EXPECT_EQ((w.endBit + 7) / 8, stream.size());
        }
    }
}

TEST(PngLiteralBlocks, CodeSizeIsCloseToTheEntropy)
{
    // A Huffman code exceeds the entropy by at most pmax + 0.086 bits a byte (pmax: the most
    // frequent value's share); lengths given to the wrong symbols or a poor 15-bit limit would
    // show here. Noise is never larger than stored.
    for (const LiteralCase& c : LiteralCases()) {
        if (c.data.size() < 1000)
            continue;
        SCOPED_TRACE(c.what);
        uint32_t hist[256];
        png_detail::CountBytes(c.data.data(), c.data.size(), hist);
        const double entropy = png_detail::EntropyBytes(hist, c.data.size());
        std::vector<uint8_t> out(png_detail::LiteralBlocksBound(c.data.size()));
        const size_t len = png_detail::WriteLiteralBlocks(c.data.data(), c.data.size(), true, out.data());
        const double pmax = *std::max_element(hist, hist + 256) / double(c.data.size());
        EXPECT_LE(double(len), entropy * 1.01 + (pmax + 0.086) * double(c.data.size()) / 8 + 300.0);
        EXPECT_LE(len, c.data.size() + 5 * (c.data.size() / 65535 + 1));
    }
}

TEST(PngLiteralBlocks, OnlyHighEntropyBandsAreCodedAsLiterals)
{
    const size_t rowBytes = 5761; // a 1920-pixel RGB row with its filter byte
    const size_t len = rowBytes * 40;
    uint32_t x = 99;
    auto rnd = [&x] { return x = x * 1664525u + 1013904223u, x >> 24; };
    Bytes photo(len), text(len), mixed(len), flat(len, 0);
    for (size_t i = 0; i < len; ++i)
        photo[i] = uint8_t(int(rnd() % 9) + int(rnd() % 5) - 6);
    // Text-like: the same few glyph residuals over and over, zeros between them.
    Bytes glyph(90);
    for (uint8_t& g : glyph)
        g = uint8_t(rnd());
    for (size_t i = 0; i < len; ++i)
        text[i] = (i / 90) % 3 ? 0 : glyph[(i * 7 / 90 + i) % 90];
    // Each row: half photo, half flat.
    for (size_t i = 0; i < len; ++i)
        mixed[i] = i % rowBytes < rowBytes / 2 ? photo[i] : 0;
    libdeflate_compressor* sampler = libdeflate_alloc_compressor(1);
    const size_t cap = libdeflate_deflate_compress_bound(sampler, png_detail::kSampleBytes);
    Bytes out(cap);
    auto prefers = [&](const Bytes& b, size_t n, size_t rb) {
        return png_detail::PrefersLiterals(b.data(), n, rb, sampler, out.data(), cap);
    };
    EXPECT_TRUE(prefers(photo, len, rowBytes));
    EXPECT_TRUE(prefers(photo, 1000, 1000)); // a band smaller than a sample
    EXPECT_TRUE(prefers(photo, len, 5)); // a one-pixel column
    EXPECT_FALSE(prefers(text, len, rowBytes));
    EXPECT_FALSE(prefers(mixed, len, rowBytes));
    EXPECT_FALSE(prefers(flat, len, rowBytes));
    libdeflate_free_compressor(sampler);
}

} // namespace
