#include "common/png/PngEncode.h"

#include "common/png/DeflateJoin.h"
#include "common/png/LiteralBlocks.h"
#include "common/png/PngFilters.h"
#include "common/png/PngWorkspace.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

using namespace png_detail;

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Below this many pixels a second thread costs more than it saves.
constexpr size_t kParallelMinPixels = 1 << 17;

// Runs a job on a second thread while the caller goes on; when no thread can be started the job
// runs right away on the caller's thread, so the result is the same either way.
class HelperThread {
public:
    template <class F>
    explicit HelperThread(F job)
    {
        try {
            thread_ = std::thread(job);
        } catch (const std::system_error&) {
            job();
        }
    }
    ~HelperThread() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// Chunks.

inline void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Writes a chunk's length and type at p; the data follows at p + 8 and the CRC after it.
inline void FinishChunk(uint8_t* p, const char type[4], size_t dataLen)
{
    PutBe32(p, uint32_t(dataLen));
    std::memcpy(p + 4, type, 4);
    const uint32_t crc = libdeflate_crc32(0, p + 4, dataLen + 4);
    PutBe32(p + 8 + dataLen, crc);
}

// ---------------------------------------------------------------------------------------------
// Bands: how each part of the filtered image is compressed.
//
// The filtered image is cut into bands of about kBandBytes. Each band is coded either by
// libdeflate (matches and literals) or as literals only (LiteralBlocks.h), which suits photo-like
// content: its residuals are noise, so matches save little while finding them costs most of the
// encoding time. The choice is made on a sample from the middle of the band (PrefersLiterals).
// Screenshot-like bands (flat areas, text) have low entropy or compress far better with matches,
// and keep libdeflate at the chosen level.

constexpr size_t kBandBytes = 256 * 1024;
// CPU cost of literal-only coding a byte, against 1 for libdeflate at the default level: used to
// balance the two strips' work.
constexpr double kLiteralCost = 0.15;

int BandRows(size_t rowBytes) { return int(std::max<size_t>(1, kBandBytes / rowBytes)); }

// Chooses the coding of bands [b0, b1) of the filtered image, with the sampler of thread t.
void ChooseBands(Workspace& ws, int t, size_t rowBytes, int h, int bandRows, int b0, int b1)
{
    for (int b = b0; b < b1; ++b) {
        const int y0 = b * bandRows, y1 = std::min(h, y0 + bandRows);
        ws.literalBand[b] = PrefersLiterals(ws.filtered.data() + rowBytes * size_t(y0), rowBytes * size_t(y1 - y0),
                                            rowBytes, ws.sampler[t], ws.sampleOut[t].get(), ws.sampleCap);
    }
}

// Calls f(y0, y1, literal) for each run of rows of [from, to) whose bands have the same coding.
template <class F>
void ForSegments(const Workspace& ws, int bandRows, int from, int to, F f)
{
    auto bandEnd = [&](int y) { return std::min(to, (y / bandRows + 1) * bandRows); };
    for (int a = from; a < to;) {
        const bool literal = ws.literalBand[a / bandRows];
        int b = bandEnd(a);
        while (b < to && bool(ws.literalBand[b / bandRows]) == literal)
            b = bandEnd(b);
        f(a, b, literal);
        a = b;
    }
}

// Room for rows [from, to) compressed as one strip: each segment's worst case, with room after a
// libdeflate segment for the stored block that ends it (5 bytes) and the walker's reads.
size_t StripBound(const Workspace& ws, size_t rowBytes, int bandRows, int from, int to)
{
    size_t bound = 0;
    ForSegments(ws, bandRows, from, to, [&](int a, int b, bool literal) {
        const size_t len = rowBytes * size_t(b - a);
        bound += literal ? LiteralBlocksBound(len) : libdeflate_deflate_compress_bound(nullptr, len) + 5 + 16;
    });
    return bound;
}

// Compresses rows [from, to) of the filtered image as DEFLATE stream pieces at out (room: cap).
// With `last`, the strip ends the stream; otherwise it ends on a byte boundary with its last block
// not final, so another strip can follow. Returns its length, 0 on failure.
size_t CompressStrip(Workspace& ws, int t, size_t rowBytes, int bandRows, int from, int to, bool last, uint8_t* out,
                     size_t cap)
{
    size_t at = 0;
    bool ok = true;
    ForSegments(ws, bandRows, from, to, [&](int a, int b, bool literal) {
        if (!ok)
            return;
        const uint8_t* in = ws.filtered.data() + rowBytes * size_t(a);
        const size_t len = rowBytes * size_t(b - a);
        const bool final = last && b == to;
        if (literal) {
            at += WriteLiteralBlocks(in, len, final, out + at);
            return;
        }
        size_t n = libdeflate_deflate_compress(ws.compressor[t], in, len, out + at, cap - at - 5 - 16);
        if (n && !final)
            n = MakeNonFinal(out + at, n);
        ok = n != 0;
        at += n;
    });
    return ok ? at : 0;
}

// ---------------------------------------------------------------------------------------------
// The whole image: filtered in two halves and compressed in two strips at once when it is large.

// Filters the whole raster into ws.filtered and chooses each band's coding; returns the bytes per
// pixel used (3 or 4).
int FilterImage(const PixelRows& raster, Workspace& ws, bool parallel)
{
    const int h = raster.height;
    for (bool rgb : {true, false}) {
        const size_t stride = size_t(raster.width) * (rgb ? 3 : 4) + 1;
        const int bandRows = BandRows(stride);
        const int bands = (h + bandRows - 1) / bandRows;
        if (!parallel) {
            if (!FilterRows(raster, 0, h, rgb, ws.filtered.data(), ws.scratch[0].get()))
                continue;
            ChooseBands(ws, 0, stride, h, bandRows, 0, bands);
            return rgb ? 3 : 4;
        }
        // The halves meet on a band boundary where bands are small enough; otherwise the one band
        // across the middle is chosen for after both halves are done.
        int mid = h / 2 / bandRows * bandRows;
        if (mid == 0)
            mid = h / 2;
        const int topBands = mid / bandRows, bottomFirst = (mid + bandRows - 1) / bandRows;
        bool topOk = true;
        std::atomic<bool> notOpaque{false};
        HelperThread helper([&] {
            topOk = FilterRows(raster, 0, mid, rgb, ws.filtered.data(), ws.scratch[1].get(), &notOpaque);
            if (topOk)
                ChooseBands(ws, 1, stride, h, bandRows, 0, topBands);
        });
        const bool bottomOk = FilterRows(raster, mid, h, rgb, ws.filtered.data() + stride * size_t(mid),
                                         ws.scratch[0].get(), &notOpaque);
        if (bottomOk)
            ChooseBands(ws, 0, stride, h, bandRows, bottomFirst, bands);
        helper.join();
        if (topOk && bottomOk) {
            ChooseBands(ws, 0, stride, h, bandRows, topBands, bottomFirst);
            return rgb ? 3 : 4;
        }
    }
    return 4; // not reached: RGBA filtering cannot fail
}

// The first row of the second strip, so that both strips take about the same time. The first
// strip is a little lighter when it ends in libdeflate's output: its thread also walks it.
int SplitRow(const Workspace& ws, int h, int bandRows)
{
    const int bands = (h + bandRows - 1) / bandRows;
    auto weight = [&](int b) { return ws.literalBand[b] ? kLiteralCost : 1.0; };
    auto rows = [&](int b) { return std::min(h, (b + 1) * bandRows) - b * bandRows; };
    double total = 0;
    for (int b = 0; b < bands; ++b)
        total += rows(b) * weight(b);
    if (total == double(h))
        return h * 15 / 32; // all bands with libdeflate
    auto rowAt = [&](double target) {
        double sum = 0;
        for (int b = 0; b < bands; ++b) {
            const double c = rows(b) * weight(b);
            if (sum + c >= target)
                return b * bandRows + int((target - sum) / weight(b));
            sum += c;
        }
        return h;
    };
    int row = rowAt(total * 15 / 32);
    if (row < h && ws.literalBand[row / bandRows])
        row = rowAt(total / 2);
    return std::clamp(row, 1, h - 1);
}

struct Layout {
    int bandRows = 1;
    int split = 0;              // first row of the second strip; 0 when there is one strip
    size_t boundA = 0, boundB = 0, boundAll = 0;
    size_t zlibBound() const { return 2 + std::max(boundA + boundB, boundAll) + 4; }
};

Layout PlanStrips(const Workspace& ws, size_t rowBytes, int h, bool parallel)
{
    Layout l;
    l.bandRows = BandRows(rowBytes);
    l.boundAll = StripBound(ws, rowBytes, l.bandRows, 0, h);
    if (parallel && h >= 2) {
        l.split = SplitRow(ws, h, l.bandRows);
        l.boundA = StripBound(ws, rowBytes, l.bandRows, 0, l.split);
        l.boundB = StripBound(ws, rowBytes, l.bandRows, l.split, h);
    }
    return l;
}

// Compresses the filtered image (h rows of rowBytes) into one zlib stream at dst, which holds
// layout.zlibBound() bytes. With two strips, they are compressed at the same time and joined
// (see MakeNonFinal). Returns the stream's length, 0 on failure.
size_t CompressImage(Workspace& ws, size_t rowBytes, int h, const Layout& layout, uint8_t* dst)
{
    const uint8_t* in = ws.filtered.data();
    const size_t len = rowBytes * size_t(h);
    // zlib header: deflate with a 32 KiB window, the level class libdeflate would name, check bits.
    const unsigned flevel = ws.level < 2 ? 0 : ws.level < 6 ? 1 : ws.level == 6 ? 2 : 3;
    unsigned hdr = 0x7800u | flevel << 6;
    hdr += 31 - hdr % 31;
    dst[0] = uint8_t(hdr >> 8);
    dst[1] = uint8_t(hdr);

    const int splitRow = layout.split;
    if (splitRow > 0) {
        const size_t lenA = rowBytes * size_t(splitRow), lenB = len - lenA;
        const size_t boundB = layout.boundB;
        if (ws.strip.reserve(boundB)) {
            size_t sizeB = 0;
            uint32_t adlerB = 1;
            HelperThread helper([&] {
                sizeB = CompressStrip(ws, 1, rowBytes, layout.bandRows, splitRow, h, true, ws.strip.data(), boundB);
                adlerB = libdeflate_adler32(1, in + lenA, lenB);
            });
            const size_t sizeA = CompressStrip(ws, 0, rowBytes, layout.bandRows, 0, splitRow, false, dst + 2,
                                               layout.boundA);
            const uint32_t adlerA = libdeflate_adler32(1, in, lenA);
            helper.join();
            if (sizeA && sizeB) {
                uint8_t* p = dst + 2 + sizeA;
                std::memcpy(p, ws.strip.data(), sizeB);
                PutBe32(p + sizeB, Adler32Combine(adlerA, adlerB, lenB));
                return 2 + sizeA + sizeB + 4;
            }
        }
        // Not expected; the single-strip path below is always valid.
    }
    const size_t size = CompressStrip(ws, 0, rowBytes, layout.bandRows, 0, h, true, dst + 2, layout.boundAll);
    if (!size)
        return 0;
    PutBe32(dst + 2 + size, libdeflate_adler32(1, in, len));
    return 2 + size + 4;
}

} // namespace


PngFailure EncodePng(const PixelRows& image, const std::function<uint8_t*(size_t)>& buffer, size_t& length, int level)
{
    length = 0;
    if (!image.bits || image.width <= 0 || image.height <= 0)
        return PngFailure::Empty;
    const int w = image.width, h = image.height;
    const size_t maxFiltered = (size_t(w) * 4 + 1) * size_t(h);

    // RGB rows are the shorter, so they make the most bands.
    const int rgbBandRows = BandRows(size_t(w) * 3 + 1);
    const size_t maxBands = (size_t(h) + size_t(rgbBandRows) - 1) / size_t(rgbBandRows);

    std::unique_ptr<Workspace> ws = TakeWorkspace();
    if (!ws->reserve(maxFiltered, size_t(w) * 8, std::clamp(level, 1, 12), maxBands, kSampleBytes)) {
        ReturnWorkspace(std::move(ws));
        return PngFailure::NoMemory;
    }

    const bool parallel = size_t(w) * size_t(h) >= kParallelMinPixels && h >= 2 &&
                          std::thread::hardware_concurrency() > 1;
    const int bpp = FilterImage(image, *ws, parallel);

    // Layout: signature, IHDR (8 + 13 + 4), IDAT header (8), zlib stream, IDAT CRC (4), IEND (12).
    const size_t rowBytes = size_t(w) * size_t(bpp) + 1;
    const Layout layout = PlanStrips(*ws, rowBytes, h, parallel);
    const size_t bound = layout.zlibBound();
    const size_t idatAt = 8 + 25;
    const size_t total = idatAt + 8 + bound + 4 + 12;
    if (total > size_t(std::numeric_limits<ptrdiff_t>::max() / 2)) {
        ReturnWorkspace(std::move(ws));
        return PngFailure::TooLarge;
    }
    uint8_t* p = nullptr;
    try {
        p = buffer(total);
    } catch (const std::bad_alloc&) {
    }
    if (!p) {
        ReturnWorkspace(std::move(ws));
        return PngFailure::NoMemory;
    }
    std::memcpy(p, kSignature, 8);
    uint8_t* ihdr = p + 8;
    PutBe32(ihdr + 8, uint32_t(w));
    PutBe32(ihdr + 12, uint32_t(h));
    ihdr[16] = 8;                       // bit depth
    ihdr[17] = bpp == 3 ? 2 : 6;        // colour type: truecolour, or truecolour with alpha
    ihdr[18] = ihdr[19] = ihdr[20] = 0; // deflate, adaptive filtering, no interlace
    FinishChunk(ihdr, "IHDR", 13);

    uint8_t* idat = p + idatAt;
    const size_t zlen = CompressImage(*ws, rowBytes, h, layout, idat + 8);
    ReturnWorkspace(std::move(ws));
    if (zlen == 0 || zlen > 0x7FFFFFFFu)
        return PngFailure::TooLarge;
    FinishChunk(idat, "IDAT", zlen);
    uint8_t* iend = idat + 8 + zlen + 4;
    FinishChunk(iend, "IEND", 0);
    length = size_t(iend + 12 - p);
    return PngFailure::None;
}
