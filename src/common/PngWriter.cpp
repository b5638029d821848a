#include "common/PngWriter.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

// The row loops below are written for the vectoriser; -O2 alone leaves most of them scalar.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define ORV_PNG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORV_PNG_CLONES
#endif

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Below this many pixels a second thread costs more than it saves.
constexpr qint64 kParallelMinPixels = 1 << 17;

// ---------------------------------------------------------------------------------------------
// Row filtering. Residuals are computed on the raster's own memory order (B, G, R, A per pixel,
// 4 bytes), where every PNG filter is a plain byte-lane operation with a left neighbour 4 bytes
// back; the result is then reordered into R, G, B[, A] for the file. Reordering commutes with
// the filters because they act on each channel separately.

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = int(a) + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Cost of a residual byte as a signed value, |r| — the measure libpng's heuristic uses too.
inline uint32_t Cost(uint8_t r) { return std::min<uint8_t>(r, uint8_t(-r)); }

struct Sums {
    uint32_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
};

ORV_PNG_CLONES
Sums EstimateRow(const uint8_t* cur, const uint8_t* prev, int n)
{
    Sums s;
    for (int i = 0; i < 4; ++i) {
        s.none += Cost(cur[i]);
        s.sub += Cost(cur[i]);
        s.up += Cost(uint8_t(cur[i] - prev[i]));
        s.avg += Cost(uint8_t(cur[i] - (prev[i] >> 1)));
        s.paeth += Cost(uint8_t(cur[i] - prev[i]));
    }
    uint32_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
    for (int i = 4; i < n; ++i) {
        const uint8_t c = cur[i], a = cur[i - 4], b = prev[i], d = prev[i - 4];
        none += Cost(c);
        sub += Cost(uint8_t(c - a));
        up += Cost(uint8_t(c - b));
        avg += Cost(uint8_t(c - uint8_t((unsigned(a) + b) >> 1)));
        paeth += Cost(uint8_t(c - Paeth(a, b, d)));
    }
    s.none += none;
    s.sub += sub;
    s.up += up;
    s.avg += avg;
    s.paeth += paeth;
    return s;
}

ORV_PNG_CLONES
void ApplyFilter(int filter, const uint8_t* cur, const uint8_t* prev, int n, uint8_t* res)
{
    switch (filter) {
    case 0:
        std::memcpy(res, cur, size_t(n));
        break;
    case 1:
        for (int i = 0; i < 4; ++i)
            res[i] = cur[i];
        for (int i = 4; i < n; ++i)
            res[i] = uint8_t(cur[i] - cur[i - 4]);
        break;
    case 2:
        for (int i = 0; i < n; ++i)
            res[i] = uint8_t(cur[i] - prev[i]);
        break;
    case 3:
        for (int i = 0; i < 4; ++i)
            res[i] = uint8_t(cur[i] - (prev[i] >> 1));
        for (int i = 4; i < n; ++i)
            res[i] = uint8_t(cur[i] - uint8_t((unsigned(cur[i - 4]) + prev[i]) >> 1));
        break;
    default:
        for (int i = 0; i < 4; ++i)
            res[i] = uint8_t(cur[i] - prev[i]);
        for (int i = 4; i < n; ++i)
            res[i] = uint8_t(cur[i] - Paeth(cur[i - 4], prev[i], prev[i - 4]));
        break;
    }
}

// B, G, R, A residuals → R, G, B (alpha dropped) or R, G, B, A.
ORV_PNG_CLONES
void PackRgb(const uint8_t* res, int width, uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        out[3 * x + 0] = res[4 * x + 2];
        out[3 * x + 1] = res[4 * x + 1];
        out[3 * x + 2] = res[4 * x + 0];
    }
}

ORV_PNG_CLONES
void PackRgba(const uint32_t* res, int width, uint32_t* out)
{
    // Swapping bytes 0 and 2 of each little-endian word turns B,G,R,A into R,G,B,A.
    for (int x = 0; x < width; ++x) {
        const uint32_t v = res[x];
        out[x] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    }
}

ORV_PNG_CLONES
bool RowIsOpaque(const uint32_t* row, int width)
{
    uint32_t all = 0xFFFFFFFFu;
    for (int x = 0; x < width; ++x)
        all &= row[x];
    return (all >> 24) == 0xFF;
}

// Filters rows [y0, y1) into `dst` (each row: filter byte + width × bpp bytes). `scratch` holds
// 8 × width bytes: a zero row (the row above the image) and one residual row. With `rgb` set,
// stops and returns false at the first row that is not fully opaque.
bool FilterRows(const Raster& raster, int y0, int y1, bool rgb, uint8_t* dst, uint8_t* scratch,
                std::atomic<bool>* notOpaque = nullptr)
{
    const int w = raster.width();
    const int n = w * 4;
    const size_t stride = size_t(w) * (rgb ? 3 : 4) + 1;
    uint8_t* zero = scratch;
    uint8_t* res = scratch + n;
    std::memset(zero, 0, size_t(n));
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = raster.row(y);
        if (rgb && !RowIsOpaque(row, w)) {
            if (notOpaque)
                notOpaque->store(true, std::memory_order_relaxed);
            return false;
        }
        if (notOpaque && notOpaque->load(std::memory_order_relaxed))
            return false; // the other half found transparency: everything is redone as RGBA
        const uint8_t* cur = reinterpret_cast<const uint8_t*>(row);
        const uint8_t* prev = y > 0 ? reinterpret_cast<const uint8_t*>(raster.row(y - 1)) : zero;
        Sums s = EstimateRow(cur, prev, n);
        if (rgb)
            s.none -= std::min<uint32_t>(s.none, uint32_t(w)); // opaque alpha costs 1 a pixel, and is not written
        int filter = 0;
        uint32_t best = s.none;
        const uint32_t others[4] = {s.sub, s.up, s.avg, s.paeth};
        for (int f = 1; f <= 4; ++f)
            if (others[f - 1] < best) {
                best = others[f - 1];
                filter = f;
            }
        uint8_t* out = dst + stride * size_t(y - y0);
        out[0] = uint8_t(filter);
        ApplyFilter(filter, cur, prev, n, res);
        if (rgb)
            PackRgb(res, w, out + 1);
        else
            PackRgba(reinterpret_cast<const uint32_t*>(res), w, reinterpret_cast<uint32_t*>(out + 1));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Working memory kept between calls.

struct Workspace {
    std::unique_ptr<uint8_t[]> filtered;
    size_t filteredCap = 0;
    std::unique_ptr<uint8_t[]> scratch[2];
    size_t scratchCap = 0;
    libdeflate_compressor* compressor = nullptr;
    int level = 0;

    ~Workspace()
    {
        if (compressor)
            libdeflate_free_compressor(compressor);
    }
    bool reserve(size_t filteredBytes, size_t scratchBytes, int wantLevel)
    {
        // Plain new[] leaves the memory untouched: only what an encode writes gets paged in.
        if (filteredCap < filteredBytes) {
            filtered.reset(new (std::nothrow) uint8_t[filteredBytes]);
            filteredCap = filtered ? filteredBytes : 0;
        }
        if (scratchCap < scratchBytes) {
            scratch[0].reset(new (std::nothrow) uint8_t[scratchBytes]);
            scratch[1].reset(new (std::nothrow) uint8_t[scratchBytes]);
            scratchCap = scratch[0] && scratch[1] ? scratchBytes : 0;
        }
        if (!compressor || level != wantLevel) {
            if (compressor)
                libdeflate_free_compressor(compressor);
            compressor = libdeflate_alloc_compressor(wantLevel);
            level = compressor ? wantLevel : 0;
        }
        return filteredCap >= filteredBytes && scratchCap >= scratchBytes && compressor;
    }
};

// One kept workspace: enough for the capture path, which encodes one image at a time.
std::mutex g_poolMutex;
std::unique_ptr<Workspace> g_kept;

std::unique_ptr<Workspace> TakeWorkspace()
{
    std::lock_guard lock(g_poolMutex);
    if (g_kept)
        return std::move(g_kept);
    return std::make_unique<Workspace>();
}

void ReturnWorkspace(std::unique_ptr<Workspace> ws)
{
    std::lock_guard lock(g_poolMutex);
    if (!g_kept || g_kept->filteredCap < ws->filteredCap)
        g_kept = std::move(ws);
}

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

// Filters the whole raster into ws.filtered; returns the bytes per pixel used (3 or 4).
int FilterImage(const Raster& raster, Workspace& ws, bool parallel)
{
    const int h = raster.height();
    for (bool rgb : {true, false}) {
        if (!parallel) {
            if (FilterRows(raster, 0, h, rgb, ws.filtered.get(), ws.scratch[0].get()))
                return rgb ? 3 : 4;
            continue;
        }
        const size_t stride = size_t(raster.width()) * (rgb ? 3 : 4) + 1;
        const int mid = h / 2;
        bool topOk = true;
        std::atomic<bool> notOpaque{false};
        std::thread helper([&] {
            topOk = FilterRows(raster, 0, mid, rgb, ws.filtered.get(), ws.scratch[1].get(), &notOpaque);
        });
        const bool bottomOk = FilterRows(raster, mid, h, rgb, ws.filtered.get() + stride * size_t(mid),
                                         ws.scratch[0].get(), &notOpaque);
        helper.join();
        if (topOk && bottomOk)
            return rgb ? 3 : 4;
    }
    return 4; // not reached: RGBA filtering cannot fail
}

} // namespace

Status WritePngInto(const Raster& raster, QByteArray& out, int level)
{
    out.resize(0);
    if (raster.isEmpty())
        return Status::Fail(QStringLiteral("The image is empty."));
    const int w = raster.width(), h = raster.height();
    const size_t maxFiltered = (size_t(w) * 4 + 1) * size_t(h);

    std::unique_ptr<Workspace> ws = TakeWorkspace();
    if (!ws->reserve(maxFiltered, size_t(w) * 8, std::clamp(level, 1, 12)))
        return Status::Fail(QStringLiteral("Not enough memory to encode the image as PNG."));

    const bool parallel = raster.pixelCount() >= size_t(kParallelMinPixels) && h >= 2 &&
                          std::thread::hardware_concurrency() > 1;
    const int bpp = FilterImage(raster, *ws, parallel);
    const size_t filteredLen = (size_t(w) * size_t(bpp) + 1) * size_t(h);

    // Layout: signature, IHDR (8 + 13 + 4), IDAT header (8), zlib stream, IDAT CRC (4), IEND (12).
    const size_t bound = libdeflate_zlib_compress_bound(ws->compressor, filteredLen);
    const size_t idatAt = 8 + 25;
    const size_t total = idatAt + 8 + bound + 4 + 12;
    if (total > size_t(std::numeric_limits<qsizetype>::max() / 2)) {
        ReturnWorkspace(std::move(ws));
        return Status::Fail(QStringLiteral("The image is too large to encode as PNG."));
    }
    out.resize(qsizetype(total));
    if (out.size() != qsizetype(total)) {
        out.resize(0);
        ReturnWorkspace(std::move(ws));
        return Status::Fail(QStringLiteral("Not enough memory to encode the image as PNG."));
    }
    uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
    std::memcpy(p, kSignature, 8);
    uint8_t* ihdr = p + 8;
    PutBe32(ihdr + 8, uint32_t(w));
    PutBe32(ihdr + 12, uint32_t(h));
    ihdr[16] = 8;                    // bit depth
    ihdr[17] = bpp == 3 ? 2 : 6;     // colour type: truecolour, or truecolour with alpha
    ihdr[18] = ihdr[19] = ihdr[20] = 0; // deflate, adaptive filtering, no interlace
    FinishChunk(ihdr, "IHDR", 13);

    uint8_t* idat = p + idatAt;
    const size_t zlen = libdeflate_zlib_compress(ws->compressor, ws->filtered.get(), filteredLen, idat + 8, bound);
    ReturnWorkspace(std::move(ws));
    if (zlen == 0 || zlen > 0x7FFFFFFFu) {
        out.resize(0);
        return Status::Fail(QStringLiteral("The image is too large to encode as PNG."));
    }
    FinishChunk(idat, "IDAT", zlen);
    uint8_t* iend = idat + 8 + zlen + 4;
    FinishChunk(iend, "IEND", 0);
    out.resize(qsizetype(iend + 12 - p));
    return Status::Ok();
}

Result<QByteArray> WritePngBytes(const Raster& raster)
{
    QByteArray bytes;
    Status s = WritePngInto(raster, bytes);
    if (!s.ok())
        return Result<QByteArray>::Fail(s.error);
    // The buffer was sized for the worst case; give the unused tail back.
    bytes.squeeze();
    return Result<QByteArray>::Ok(std::move(bytes));
}
