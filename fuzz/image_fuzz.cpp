// libFuzzer target for the image decoders behind LoadImageFile (PNG, JPEG, BMP, GIF, TIFF, ...):
// any bytes either decode to a picture within the pixel limit or fail with a reason; never a crash,
// a hang or an allocation past the limit (the fuzzer's malloc limit enforces that).
#include "common/ImageFiles.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Image plug-ins are found through the application object.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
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
    return 0;
}
