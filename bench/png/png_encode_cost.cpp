// CPU cost of the capture PNG encoder against libpng level 6 (scrot's and most tools' default),
// on screenshot-like and photo-like rasters at 1920 × 1080 and 3840 × 2160. Reports, per picture
// and encoder, the file size and the median CPU time of the whole process (all threads, from
// getrusage), which stays meaningful on a loaded machine where wall time does not; wall time is
// printed too. Every output of our encoder is decoded by libpng and compared with the source.
// Instruction counts, which stay the same under any load: run one case under callgrind with
// instrumentation off at the start; only the timed encodes are counted (all threads):
//   valgrind --tool=callgrind --instr-atstart=no png_encode_cost --only photo-4k --rounds 1 --no-libpng
//
// Usage: png_encode_cost [--rounds N] [--only shot-1080|shot-4k|photo-1080|photo-4k] [--no-libpng] [--no-ours]
//                        [--level L]
//                        [--save DIR]   (writes our files as DIR/NAME.png to look at)
#include "LibpngWriter.h"
#include "ScreenImages.h"
#include "common/png/PngEncode.h"

#include <png.h>
#include <sys/resource.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double CpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool DecodesTo(const std::vector<uint8_t>& file, const Raster& r)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size()))
        return false;
    img.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    const bool ok = png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) && int(img.width) == r.width() &&
                    int(img.height) == r.height() && std::memcmp(px.data(), r.pixels(), px.size()) == 0;
    png_image_free(&img);
    return ok;
}

struct Timing {
    size_t size = 0;
    double cpu = 0, wall = 0;
};

template <class F>
Timing Measure(int rounds, F run)
{
    std::vector<double> cpu, wall;
    Timing t;
    t.size = run(); // warm-up: first-touch costs and kept buffers
    for (int i = 0; i < rounds; ++i) {
        const double c0 = CpuMs();
        const auto w0 = std::chrono::steady_clock::now();
        CALLGRIND_START_INSTRUMENTATION;
        t.size = run();
        CALLGRIND_STOP_INSTRUMENTATION;
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
        cpu.push_back(CpuMs() - c0);
    }
    t.cpu = Median(cpu);
    t.wall = Median(wall);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 9, level = kPngDeflateLevel;
    bool withLibpng = true, withOurs = true;
    std::string only, saveDir;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--level") && i + 1 < argc)
            level = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--save") && i + 1 < argc)
            saveDir = argv[++i];
        else if (!std::strcmp(argv[i], "--no-libpng"))
            withLibpng = false;
        else if (!std::strcmp(argv[i], "--no-ours"))
            withOurs = false;
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--only shot-1080|shot-4k|photo-1080|photo-4k] [--no-libpng] "
                                 "[--no-ours] [--level L] [--save DIR]\n", argv[0]);
            return 2;
        }
    }
    struct Pic {
        const char* name;
        bool photo;
        int w, h;
    };
    const Pic pics[] = {{"shot-1080", false, 1920, 1080}, {"shot-4k", false, 3840, 2160},
                        {"photo-1080", true, 1920, 1080}, {"photo-4k", true, 3840, 2160}};
    std::printf("%-11s %-8s %10s %8s %9s %9s %9s\n", "picture", "encoder", "bytes", "size/lp6", "cpu ms", "cpu gain",
                "wall ms*");
    bool ok = true;
    for (const Pic& p : pics) {
        if (!only.empty() && only != p.name)
            continue;
        const Raster r = p.photo ? screenimages::MakePhoto(p.w, p.h) : screenimages::MakeScreenshot(p.w, p.h);
        const PixelRows rows{reinterpret_cast<const uint8_t*>(r.pixels()), r.width(), r.height(), size_t(r.width()) * 4};
        std::vector<uint8_t> out;
        size_t len = 0;
        auto ours = [&] {
            EncodePng(rows, [&](size_t n) { return out.size() < n ? (out.resize(n), out.data()) : out.data(); }, len,
                      level);
            return len;
        };
        ours();
        if (!DecodesTo(std::vector<uint8_t>(out.begin(), out.begin() + ptrdiff_t(len)), r)) {
            std::printf("FAILED: %s does not decode to the source pixels\n", p.name);
            ok = false;
            continue;
        }
        if (!saveDir.empty()) {
            if (FILE* f = std::fopen((saveDir + "/" + p.name + ".png").c_str(), "wb")) {
                std::fwrite(out.data(), 1, len, f);
                std::fclose(f);
            }
        }
        const Timing o = withOurs ? Measure(rounds, ours) : Timing{};
        Timing l;
        if (withLibpng) {
            libpngwriter::ByteSink sink;
            sink.bytes.reserve(size_t(p.w) * p.h * 3);
            l = Measure(std::max(1, rounds / 3), [&] { return libpngwriter::Encode(r, 6, 0, sink); });
        }
        if (withOurs)
            std::printf("%-11s %-8s %10zu %7.3fx %9.1f %8.2fx %9.1f\n", p.name, "orvello", o.size,
                        l.size ? double(o.size) / double(l.size) : 0.0, o.cpu, l.cpu > 0 ? l.cpu / o.cpu : 0.0, o.wall);
        if (withLibpng)
            std::printf("%-11s %-8s %10zu %7.3fx %9.1f %8.2fx %9.1f\n", p.name, "libpng-6", l.size, 1.0, l.cpu, 1.0,
                        l.wall);
    }
    std::printf("* wall times are only meaningful on an otherwise idle machine\n");
    return ok ? 0 : 1;
}
