#include "recognition/QrRender.h"

#include "common/ImageFiles.h"
#include "recognition/QrReader.h"

#include <qrcodegen.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Pictures beyond this side are refused rather than attempted (a version-40 symbol at 100-pixel
// modules is 18 500 pixels square).
constexpr int kMaxSide = 32768;

}  // namespace

Raster RenderQr(const QString& text, int moduleSize)
{
    if (moduleSize <= 0 || moduleSize > kMaxSide)
        return {};
    const QByteArray utf8 = WideToUtf8(text);
    int n = 0;
    std::vector<uint8_t> modules;
    try {
        // The library's text entry point stops at a NUL; such text goes in as bytes.
        const std::vector<qrcodegen::QrSegment> segments = utf8.contains('\0')
            ? std::vector<qrcodegen::QrSegment>{qrcodegen::QrSegment::makeBytes(
                std::vector<uint8_t>(utf8.begin(), utf8.end()))}
            : qrcodegen::QrSegment::makeSegments(utf8.constData());
        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM,
            qrcodegen::QrCode::MIN_VERSION, qrcodegen::QrCode::MAX_VERSION, -1, true);
        n = qr.getSize();
        modules.resize(size_t(n) * size_t(n));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                modules[size_t(y) * size_t(n) + size_t(x)] = qr.getModule(x, y);
    } catch (const std::exception&) {
        return {};  // too long for version 40 (the library reports it by exception)
    }
    const qint64 side64 = qint64(n + 8) * moduleSize;
    if (side64 > kMaxSide)
        return {};
    const int side = int(side64);
    Raster out{side, side, 0xFFFFFFFFu};
    if (out.isEmpty())
        return {};
    std::vector<uint32_t> line(static_cast<size_t>(side));
    for (int y = 0; y < n; ++y) {
        std::fill(line.begin(), line.end(), 0xFFFFFFFFu);
        bool any = false;
        for (int x = 0; x < n; ++x)
            if (modules[size_t(y) * size_t(n) + size_t(x)]) {
                any = true;
                std::fill_n(line.begin() + qint64(x + 4) * moduleSize, moduleSize, 0xFF000000u);
            }
        if (!any)
            continue;
        for (int k = 0; k < moduleSize; ++k)
            std::memcpy(out.mutableRow((y + 4) * moduleSize + k), line.data(), line.size() * sizeof(uint32_t));
    }
    return out;
}

bool ReadQrFromRaster(const Raster& raster, QString* text)
{
    if (raster.isEmpty())
        return false;
    const int w = raster.width(), h = raster.height();
    std::string bytes;
    bool ok = ReadQr(raster.pixels(), w, h, &bytes);
    if (!ok && std::max(w, h) < 1600) {
        std::vector<uint32_t> big(size_t(w) * 2 * size_t(h) * 2);
        for (int y = 0; y < h; ++y) {
            const uint32_t* src = raster.row(y);
            uint32_t* dst = big.data() + size_t(y) * 2 * size_t(w) * 2;
            for (int x = 0; x < w; ++x)
                dst[2 * x] = dst[2 * x + 1] = src[x];
            std::memcpy(dst + size_t(w) * 2, dst, size_t(w) * 2 * sizeof(uint32_t));
        }
        ok = ReadQr(big.data(), w * 2, h * 2, &bytes);
    }
    if (!ok)
        return false;
    if (text)
        *text = Utf8ToWide(QByteArray(bytes.data(), qsizetype(bytes.size())));
    return true;
}
