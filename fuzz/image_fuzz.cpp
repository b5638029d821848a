// libFuzzer target for the image decoders behind LoadImageFile (PNG, JPEG, BMP, GIF, TIFF, ...):
// any bytes either decode to a picture within the pixel limit or fail with a reason; never a crash,
// a hang or an allocation past the limit (the fuzzer's malloc limit enforces that). PNGs also go
// through the fast decoder's two ways, the whole picture and row by row (thumbnails): whenever the
// first takes a file, the second must take it too and hand out the very same rows.
#include "common/ImageFiles.h"
#include "common/png/PngDecode.h"

#include "GuiApp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    StartGuiApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    auto r = DecodeImage(input);
    if (r.ok()) {
        if (r.value.isEmpty() || r.value.pixelCount() > kMaxImagePixels)
            std::abort();
    } else if (r.error.isEmpty()) {
        std::abort();
    }

    // Small pictures only: the point is the decoders' logic, and big ones slow every run down.
    constexpr int64_t kMaxPixels = 1 << 20;
    std::vector<uint32_t> whole;
    int wholeW = 0, wholeH = 0;
    const PngDecodeStatus a = DecodePng(data, size, [&](int w, int h) -> PngTarget {
        if (int64_t(w) * h > kMaxPixels)
            return {};
        wholeW = w;
        wholeH = h;
        whole.assign(size_t(w) * size_t(h), 0u);
        return {reinterpret_cast<uint8_t*>(whole.data()), size_t(w) * 4};
    });
    static PngScratch scratch; // reused across inputs, as a thumbnail worker does
    int rowsW = -1, rowsH = -1, next = 0;
    bool same = true;
    const PngDecodeStatus b = DecodePngRows(
        data, size, scratch,
        [&](int w, int h) {
            rowsW = w;
            rowsH = h;
            return int64_t(w) * h <= kMaxPixels;
        },
        [&](int y, const uint32_t* px) {
            if (y != next++ || y >= rowsH)
                std::abort(); // rows come once each, top down, inside the picture
            if (a == PngDecodeStatus::Ok &&
                std::memcmp(px, whole.data() + size_t(y) * size_t(wholeW), size_t(wholeW) * 4) != 0)
                same = false;
        });
    if (a != b)
        std::abort();
    if (a == PngDecodeStatus::Ok && (rowsW != wholeW || rowsH != wholeH || next != wholeH || !same))
        std::abort();
    return 0;
}
