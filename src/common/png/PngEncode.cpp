#include "common/png/PngEncode.h"

#include "common/png/DeflateJoin.h"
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
// The whole image: filtered in two halves and compressed in two strips at once when it is large.

// Filters the whole raster into ws.filtered; returns the bytes per pixel used (3 or 4).
int FilterImage(const PixelRows& raster, Workspace& ws, bool parallel)
{
    const int h = raster.height;
    for (bool rgb : {true, false}) {
        if (!parallel) {
            if (FilterRows(raster, 0, h, rgb, ws.filtered.data(), ws.scratch[0].get()))
                return rgb ? 3 : 4;
            continue;
        }
        const size_t stride = size_t(raster.width) * (rgb ? 3 : 4) + 1;
        const int mid = h / 2;
        bool topOk = true;
        std::atomic<bool> notOpaque{false};
        HelperThread helper([&] {
            topOk = FilterRows(raster, 0, mid, rgb, ws.filtered.data(), ws.scratch[1].get(), &notOpaque);
        });
        const bool bottomOk = FilterRows(raster, mid, h, rgb, ws.filtered.data() + stride * size_t(mid),
                                         ws.scratch[0].get(), &notOpaque);
        helper.join();
        if (topOk && bottomOk)
            return rgb ? 3 : 4;
    }
    return 4; // not reached: RGBA filtering cannot fail
}

// Worst case of CompressImage's output for `len` filtered bytes.
size_t ZlibBound(size_t len)
{
    // libdeflate's bound is linear in the number of blocks, so two strips need at most one more
    // block's overhead than one stream; add the zlib header and trailer and the joining block.
    return libdeflate_deflate_compress_bound(nullptr, len) + libdeflate_deflate_compress_bound(nullptr, 0) + 64;
}

// Compresses the filtered image (h rows of rowBytes) into one zlib stream at dst, which holds
// ZlibBound bytes. With `parallel`, the top and bottom strips are compressed at the same time and
// joined (see MakeNonFinal). Returns the stream's length, 0 on failure.
size_t CompressImage(Workspace& ws, size_t rowBytes, int h, bool parallel, uint8_t* dst)
{
    const uint8_t* in = ws.filtered.data();
    const size_t len = rowBytes * size_t(h);
    const size_t cap = ZlibBound(len);
    // zlib header: deflate with a 32 KiB window, the level class libdeflate would name, check bits.
    const unsigned flevel = ws.level < 2 ? 0 : ws.level < 6 ? 1 : ws.level == 6 ? 2 : 3;
    unsigned hdr = 0x7800u | flevel << 6;
    hdr += 31 - hdr % 31;
    dst[0] = uint8_t(hdr >> 8);
    dst[1] = uint8_t(hdr);

    // The first strip is a little shorter: its thread also walks the stream it made.
    const int splitRow = parallel ? h * 15 / 32 : 0;
    if (splitRow > 0) {
        const size_t lenA = rowBytes * size_t(splitRow), lenB = len - lenA;
        const size_t boundB = libdeflate_deflate_compress_bound(ws.compressor[1], lenB);
        if (ws.strip.reserve(boundB)) {
            size_t sizeB = 0;
            uint32_t adlerB = 1;
            HelperThread helper([&] {
                sizeB = libdeflate_deflate_compress(ws.compressor[1], in + lenA, lenB, ws.strip.data(), boundB);
                adlerB = libdeflate_adler32(1, in + lenA, lenB);
            });
            // Room after strip A for the stored block (5 bytes) and the walker's 8-byte reads.
            const size_t capA = cap - 2 - boundB - 4 - 16;
            size_t sizeA = libdeflate_deflate_compress(ws.compressor[0], in, lenA, dst + 2, capA);
            if (sizeA)
                sizeA = MakeNonFinal(dst + 2, sizeA);
            const uint32_t adlerA = libdeflate_adler32(1, in, lenA);
            helper.join();
            if (sizeA && sizeB) {
                uint8_t* p = dst + 2 + sizeA;
                std::memcpy(p, ws.strip.data(), sizeB);
                PutBe32(p + sizeB, Adler32Combine(adlerA, adlerB, lenB));
                return 2 + sizeA + sizeB + 4;
            }
        }
        // Not expected; the single-stream path below is always valid.
    }
    const size_t size = libdeflate_deflate_compress(ws.compressor[0], in, len, dst + 2, cap - 6);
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

    std::unique_ptr<Workspace> ws = TakeWorkspace();
    if (!ws->reserve(maxFiltered, size_t(w) * 8, std::clamp(level, 1, 12)))
        return PngFailure::NoMemory;

    const bool parallel = size_t(w) * size_t(h) >= kParallelMinPixels && h >= 2 &&
                          std::thread::hardware_concurrency() > 1;
    const int bpp = FilterImage(image, *ws, parallel);

    // Layout: signature, IHDR (8 + 13 + 4), IDAT header (8), zlib stream, IDAT CRC (4), IEND (12).
    const size_t rowBytes = size_t(w) * size_t(bpp) + 1;
    const size_t bound = ZlibBound(rowBytes * size_t(h));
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
    const size_t zlen = CompressImage(*ws, rowBytes, h, parallel, idat + 8);
    ReturnWorkspace(std::move(ws));
    if (zlen == 0 || zlen > 0x7FFFFFFFu)
        return PngFailure::TooLarge;
    FinishChunk(idat, "IDAT", zlen);
    uint8_t* iend = idat + 8 + zlen + 4;
    FinishChunk(iend, "IEND", 0);
    length = size_t(iend + 12 - p);
    return PngFailure::None;
}
