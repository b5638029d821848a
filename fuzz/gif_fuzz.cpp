// libFuzzer target for the GIF viewer's reading: the block walk that counts frames and their
// delays without decoding, and the on-demand frame decoder over the same bytes.
//
// Properties checked on any input:
//  - a scanned file has at least one and at most kMaxGifViewerFrames frames, a non-empty screen,
//    and delays that are hundredths or -1 (missing);
//  - every delay plays for at least 20 ms;
//  - the decoder, when it opens, hands out frames of the logical screen's size (or a null image
//    for a frame it cannot decode), going forward and back, and keeps no more than its budget.
#include "gif/GifPlayback.h"

#include "GuiApp.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    StartGuiApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<GifStructure> gif = ScanGif(bytes);
    if (!gif.ok())
        return 0;
    const GifStructure& s = gif.value;
    if (s.frameCount() < 1 || s.frameCount() > kMaxGifViewerFrames || s.screen.isEmpty())
        std::abort();
    for (int d : s.delays)
        if (d < -1)
            std::abort();
    for (int ms : GifDelaysMs(s))
        if (GifPlayIntervalMs(ms) < 20)
            std::abort();

    Result<std::unique_ptr<GifFrameDecoder>> decoder = GifFrameDecoder::open(bytes);
    if (!decoder.ok())
        return 0;
    GifFrameDecoder& d = *decoder.value;
    const int n = std::min(d.frameCount(), 16);
    for (int i : {0, n - 1, 0, n / 2}) {
        const QImage frame = d.frame(i);
        if (!frame.isNull() && frame.size() != s.screen)
            std::abort();
        if (d.keptBytes() > kGifFrameCacheBytes)
            std::abort();
    }
    return 0;
}
