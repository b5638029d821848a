// Times opening a screenshot PNG: the program's loader (DecodeImage, whose fast path inflates
// with libdeflate and unfilters straight into the picture) against the toolkit's reader, which
// the loader used before, and libpng's simplified reader into BGRA (what most viewers do).
// Inputs: the capture encoder's own file and libpng's (zlib level 6, adaptive filters) of the
// same deterministic screenshot-like raster at 1920 × 1080 and 3840 × 2160, plus any files named
// on the command line. Each round runs every decoder once in rotating order; the table shows
// medians and each decoder's ratio to the toolkit's reader ("speed-up" = toolkit / this).
//
// Usage: png_decode_bench [--rounds N] [FILE.png ...]
#include "LibpngWriter.h"
#include "ScreenImages.h"
#include "common/ImageFiles.h"
#include "common/PngWriter.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// libpng's file at zlib level 6 with its adaptive filters.
QByteArray LibpngEncode(const Raster& r)
{
    libpngwriter::ByteSink sink;
    libpngwriter::Encode(r, 6, 0, sink);
    return QByteArray(reinterpret_cast<const char*>(sink.bytes.data()), qsizetype(sink.bytes.size()));
}

// Reused between runs, as a viewer would keep its buffer.
std::vector<uint8_t> gLibpngPixels;

bool LibpngDecode(const QByteArray& file)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.constData(), size_t(file.size())))
        return false;
    img.format = PNG_FORMAT_BGRA;
    gLibpngPixels.resize(PNG_IMAGE_SIZE(img));
    const bool ok = png_image_finish_read(&img, nullptr, gLibpngPixels.data(), 0, nullptr);
    png_image_free(&img);
    return ok;
}

bool ToolkitDecode(const QByteArray& file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage image;
    if (!reader.read(&image))
        return false;
    image.convertTo(QImage::Format_ARGB32);
    return !image.isNull();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Decoder {
    const char* name;
    std::function<bool(const QByteArray&)> run;
    std::vector<double> ms = {};
};

bool Run(const char* what, const QByteArray& file, int rounds)
{
    // The loader must give the toolkit's pixels before it is timed.
    auto ours = DecodeImage(file);
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImage reference = QImageReader(&buffer, "png").read().convertToFormat(QImage::Format_ARGB32);
    if (!ours.ok() || reference.isNull() || ours.value.width() != reference.width() ||
        std::memcmp(ours.value.pixels(), reference.constBits(), size_t(reference.sizeInBytes())) != 0) {
        std::printf("FAILED: %s does not decode to the toolkit's pixels\n", what);
        return false;
    }
    std::vector<Decoder> decoders = {
        {"orvello", [](const QByteArray& f) { return DecodeImage(f).ok(); }},
        {"toolkit", ToolkitDecode},
        {"libpng", LibpngDecode},
    };
    for (Decoder& d : decoders)
        d.run(file); // warm-up
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < decoders.size(); ++k) {
            Decoder& d = decoders[(k + size_t(round)) % decoders.size()];
            const auto t0 = std::chrono::steady_clock::now();
            if (!d.run(file)) {
                std::printf("FAILED: %s could not decode %s\n", d.name, what);
                return false;
            }
            d.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    const double base = Median(decoders[1].ms);
    std::printf("\n%s (%d x %d, %lld bytes), medians of %d rounds\n", what, reference.width(), reference.height(),
                qlonglong(file.size()), rounds);
    std::printf("  %-10s %9s %9s\n", "decoder", "wall ms", "speed-up");
    for (const Decoder& d : decoders)
        std::printf("  %-10s %9.1f %8.2fx\n", d.name, Median(d.ms), base / Median(d.ms));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int rounds = 7;
    std::vector<QString> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: %s [--rounds N] [FILE.png ...]\n", argv[0]);
            return 2;
        } else
            files.push_back(QString::fromLocal8Bit(argv[i]));
    }
    std::printf("PNG decoding: the program's loader against the toolkit's reader (its old path) and libpng.\n");
    bool ok = true;
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        const Raster raster = screenimages::MakeScreenshot(w, h);
        QByteArray own;
        ok = WritePngInto(raster, own).ok() && ok;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        ok = Run(("capture encoder's " + size).c_str(), own, rounds) && ok;
        ok = Run(("libpng level 6 " + size).c_str(), LibpngEncode(raster), rounds) && ok;
    }
    for (const QString& f : files) {
        QFile file(f);
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("FAILED: cannot read %s\n", qPrintable(f));
            ok = false;
            continue;
        }
        ok = Run(qPrintable(f), file.readAll(), rounds) && ok;
    }
    return ok ? 0 : 1;
}
