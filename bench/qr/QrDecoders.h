#pragma once
// The decoders the QR benchmarks compare: this program's reader, and zxing-cpp and zbar where the
// build found them (HAVE_ZXING, HAVE_ZBAR).
#include "recognition/QrReader.h"

#include "common/Raster.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#ifdef HAVE_ZXING
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#endif
#ifdef HAVE_ZBAR
// In its own file: zbar's C++ headers and zxing-cpp's macros do not mix.
bool ZbarRead(const uint32_t* pixels, int width, int height, std::string* out);
#endif

// A decoder returns true when it read a QR code; `bytes` gets the payload where it can tell it.
struct Decoder {
    const char* name;
    std::function<bool(const Raster&, std::string* bytes)> read;
};

inline std::vector<Decoder> Decoders()
{
    std::vector<Decoder> d;
    d.push_back({"ReadQr", [](const Raster& r, std::string* out) { return ReadQr(r.pixels(), r.width(), r.height(), out); }});
#ifdef HAVE_ZXING
    d.push_back({"zxing-cpp", [](const Raster& r, std::string* out) {
                     ZXing::DecodeHints hints;
                     hints.setFormats(ZXing::BarcodeFormat::QRCode);
                     const ZXing::ImageView view(reinterpret_cast<const uint8_t*>(r.pixels()), r.width(), r.height(),
                                                 ZXing::ImageFormat::BGRX);
                     const ZXing::Result res = ZXing::ReadBarcode(view, hints);
                     if (!res.isValid())
                         return false;
                     out->assign(res.bytes().begin(), res.bytes().end());
                     return true;
                 }});
#endif
#ifdef HAVE_ZBAR
    d.push_back({"zbar", [](const Raster& r, std::string* out) { return ZbarRead(r.pixels(), r.width(), r.height(), out); }});
#endif
    return d;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
