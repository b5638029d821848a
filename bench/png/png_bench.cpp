// Times the capture PNG encoder against the usual ways of writing a screenshot as PNG, on
// deterministic rasters at 1920 × 1080 and 3840 × 2160, screenshot-like (flat UI and text) and
// photo-like (a photograph filling the screen: smooth colours and noise, far costlier to write):
//   libpng-6      libpng at zlib level 6 with its default adaptive filters, on one thread (what
//                 Qt, maim and scrot write); the reference of every ratio, its versions printed
//   QImage        Qt's PNG writer on a Format_RGB32 image (a screen grab), default settings
//   libpng-1+SUB  libpng at zlib level 1 with the SUB filter only (a common "fast" setting)
// Each round runs every encoder once, in rotating order, so load changes on a shared machine
// hit all of them alike; the table shows per encoder the median wall time and the median CPU
// time of all its threads (this encoder uses two threads, the others one: the wall ratio is what a
// user waits for, the CPU ratio the work done), each with its ratio to libpng-6 ("speed-up" =
// libpng-6 time / this), the size against libpng-6's, and the load average over the rounds. Every
// output of the encoder under test is decoded by libpng and compared with the source pixels before
// timing starts.
//
// Usage: png_bench [--rounds N] [--levels]   (--levels adds rows for other libdeflate levels)
#include "LibpngWriter.h"
#include "ScreenImages.h"
#include "common/PngWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <png.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using libpngwriter::ByteSink;
using libpngwriter::Encode;

size_t QImageEncode(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? size_t(bytes.size()) : 0;
}

bool DecodesTo(const QByteArray& png, const Raster& r)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, png.constData(), size_t(png.size())))
        return false;
    img.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    const bool ok = png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) &&
                    int(img.width) == r.width() && int(img.height) == r.height() &&
                    std::memcmp(px.data(), r.pixels(), px.size()) == 0;
    png_image_free(&img);
    return ok;
}

struct Coder {
    std::string name;
    std::function<size_t()> run;
    size_t size = 0;
    std::vector<double> ms = {};
    std::vector<double> cpu = {};
};

// CPU time of the whole process (all threads), in ms.
double CpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double LoadAverage()
{
    double load = -1;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

bool RunSize(int w, int h, bool photo, int rounds, bool levels)
{
    const Raster raster = photo ? screenimages::MakePhoto(w, h) : screenimages::MakeScreenshot(w, h);
    const char* kind = photo ? "photo-like" : "screenshot-like";
    const QImage rgb32 = raster.toQImage().convertToFormat(QImage::Format_RGB32);
    ByteSink sink;
    sink.bytes.reserve(size_t(w) * h); // reused across runs, as our encoder reuses its buffers
    QByteArray ours;

    std::vector<Coder> coders;
    coders.push_back({"orvello", [&] { return WritePngInto(raster, ours).ok() ? size_t(ours.size()) : 0; }});
    if (levels)
        for (int level : {1, 2, 3, 5, 6, 8})
            coders.push_back({"orvello-L" + std::to_string(level),
                              [&, level] { return WritePngInto(raster, ours, level).ok() ? size_t(ours.size()) : 0; }});
    coders.push_back({"libpng-6", [&] { return Encode(raster, 6, 0, sink); }});
    coders.push_back({"QImage", [&] { return QImageEncode(rgb32); }});
    coders.push_back({"libpng-1+SUB", [&] { return Encode(raster, 1, PNG_FILTER_SUB, sink); }});

    if (!WritePngInto(raster, ours).ok() || !DecodesTo(ours, raster)) {
        std::printf("FAILED: the encoder's %dx%d %s output does not decode to the source pixels\n", w, h, kind);
        return false;
    }
    for (Coder& c : coders) // warm-up: first-touch costs and the kept buffers
        c.size = c.run();
    std::vector<double> loads;
    for (int round = 0; round < rounds; ++round) {
        loads.push_back(LoadAverage());
        for (size_t k = 0; k < coders.size(); ++k) {
            Coder& c = coders[(k + size_t(round)) % coders.size()];
            const double cpu0 = CpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            c.size = c.run();
            c.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            c.cpu.push_back(CpuMs() - cpu0);
        }
    }

    const Coder& base = *std::find_if(coders.begin(), coders.end(), [](const Coder& c) { return c.name == "libpng-6"; });
    const double baseMs = Median(base.ms);
    const double baseCpu = Median(base.cpu);
    std::printf("\n%d x %d %s raster, medians of %d rounds, load average %.2f (%.2f-%.2f)\n", w, h, kind, rounds,
                Median(loads), *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
    std::printf("  %-14s %10s %9s %9s %9s %9s %9s\n", "encoder", "bytes", "size/lp6", "wall ms", "speed-up", "cpu ms",
                "cpu gain");
    for (const Coder& c : coders) {
        const double m = Median(c.ms), cpu = Median(c.cpu);
        std::printf("  %-14s %10zu %8.3fx %9.1f %8.2fx %9.1f %8.2fx\n", c.name.c_str(), c.size,
                    double(c.size) / double(base.size), m, baseMs / m, cpu, baseCpu / cpu);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    bool levels = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--levels"))
            levels = true;
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--levels]\n", argv[0]);
            return 2;
        }
    }
    std::printf("PNG encoding: this encoder (libdeflate level %d, per-row filters, two threads)\n"
                "against libpng %s with zlib %s at level 6, default adaptive filters, 8-bit RGB, one thread\n"
                "(lp6, the reference), Qt's writer (default settings) and libpng level 1 with SUB, one thread each.\n",
                kPngDeflateLevel, PNG_LIBPNG_VER_STRING, ZLIB_VERSION);
    bool ok = true;
    for (const bool photo : {false, true}) {
        ok = RunSize(1920, 1080, photo, rounds, levels) && ok;
        ok = RunSize(3840, 2160, photo, rounds, levels) && ok;
    }
    return ok ? 0 : 1;
}
