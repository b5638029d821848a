// Times the editor's image operations on a 3840 × 2160 screenshot-like capture, as the editor
// runs them (document operations: undo record, new image installed, 60 objects moved), and
// ImageMagick's convert doing the same work side by side in the same rounds.
//
// convert reads and writes raw BGRA files in /dev/shm (the raster's own memory layout, no codec).
// Its process start, reading and writing take far longer than most operations and vary by
// hundreds of milliseconds on a loaded machine, so convert runs each operation K times in one
// call, each time on a fresh clone of the input, K = 4 by default. A clone shares the input's
// pixels until it is written to; the first write copies them all (ImageMagick keeps 16 bits a
// channel here, 66 MB at 4K), which is the clone's cost, not the operation's. So each clone is
// made private first by drawing one pixel ("( +clone -draw 'point 0,0' OP ) +delete"), and the
// same call with no operation is the baseline: "IM op" = (time − baseline) / K, the operation
// alone on pixels of its own, which the ratio compares with ours. "IM total" is one plain call doing the operation
// once, reading and writing included. Each round runs every case, ours three times (it is cheap)
// then convert's, so load changes on a shared machine hit both alike; the table shows medians.
// convert uses its own threads, ours one: "ours CPU" and "IM op CPU" (user + system of the whole
// process, the same subtraction) are printed beside the wall times. "max diff" is the largest
// channel difference between the two results where they have the same size, inside a one-pixel
// border (convert's convolution reads past the edge, Sharpen leaves the border alone): 0 or 1 where the work is the same, large where convert's nearest equivalent works
// differently (its fuzz is a distance over all channels, its resize filter is Catmull-Rom).
//
// Usage: imageops_bench [--rounds N] [--repeat K] [--convert PATH] [--no-im] [--only TEXT]
#include "../png/ScreenImages.h"
#include "editor/effects/Effects.h"
#include "editor/imageops/ImageOps.h"

#include <QFile>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kW = 3840, kH = 2160;
const char* kShm = "/dev/shm/orvello-imageops-bench";

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time (user + system) of the last command RunTimed ran, all its threads, in ms.
double lastChildCpuMs = 0;

// Runs a command (no shell) and returns its wall time in ms, or -1 when it failed; its CPU time is
// left in lastChildCpuMs.
double RunTimed(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const double t0 = NowMs();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return -1;
    }
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    const double t = NowMs() - t0;
    lastChildCpuMs = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
                     double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    posix_spawn_file_actions_destroy(&fa);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

bool WriteRaw(const Raster& r, const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const qint64 n = qint64(r.pixelCount()) * 4;
    return f.write(reinterpret_cast<const char*>(r.pixels()), n) == n;
}

Raster ReadRaw(const std::string& path, int w, int h)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    if (b.size() != qint64(w) * h * 4)
        return {};
    return Raster::fromPixels(reinterpret_cast<const uint32_t*>(b.constData()), w, h, w * 4);
}

int MaxDiff(const Raster& a, const Raster& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    int m = 0;
    for (int y = 1; y + 1 < a.height(); ++y) {
        const uint32_t* p = a.row(y);
        const uint32_t* q = b.row(y);
        for (int x = 1; x + 1 < a.width(); ++x)
            for (int s = 0; s < 32; s += 8)
                m = std::max(m, std::abs(int(p[x] >> s & 0xFF) - int(q[x] >> s & 0xFF)));
    }
    return m;
}

std::string Hex(uint32_t argb)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", argb & 0xFFFFFF);
    return buf;
}

struct Case {
    std::string name;
    std::function<void(Document&)> ours;
    std::vector<std::string> im;   // convert's arguments between input and output; empty: none
    bool smallOutput = false;      // convert's plain call writes 1920 × 1080
};

struct Timings {
    std::vector<double> oursMs, oursCpuMs, imMs, imTotalMs, imCpuMs;
    int diff = -2;                 // -2 not compared, -1 sizes differ
};

// 60 annotations spread over the picture, moved by every size-changing operation.
std::vector<Obj> Annotations()
{
    std::vector<Obj> v;
    screenimages::Rng rng(5);
    for (int i = 0; i < 60; ++i) {
        Obj o;
        o.kind = i % 12 == 7 ? Kind::Pen : kindFromNumber(uint32_t(i % 11));
        o.x1 = float(rng.range(0, kW)); o.y1 = float(rng.range(0, kH));
        o.x2 = o.x1 + float(rng.range(10, 400)); o.y2 = o.y1 + float(rng.range(10, 300));
        if (o.kind == Kind::Pen)
            for (int k = 0; k < 50; ++k)
                o.points.push_back({o.x1 + float(k * 3), o.y1 + float(k % 7)});
        v.push_back(o);
    }
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 7, repeat = 4;
    std::string convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
    bool withIm = true;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--convert") && i + 1 < argc) {
            convert = argv[++i];
        } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            only = argv[++i];
        } else if (!std::strcmp(argv[i], "--no-im")) {
            withIm = false;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--repeat K] [--convert PATH] [--no-im] [--only TEXT]\n", argv[0]);
            return 2;
        }
    }

    const Raster capture = screenimages::MakeScreenshot(kW, kH);
    const std::vector<Obj> objects = Annotations();
    // A large area: the wallpaper at the bottom left, a smooth gradient under the windows.
    const int fx = 20, fy = kH - 60 * 2 - 4;
    const uint32_t fillColour = 0xFF1E88E5;
    const int tolerance = 15;
    {
        const std::vector<uint8_t> m = similarMask(capture, fx, fy, tolerance, true);
        const size_t n = size_t(std::count(m.begin(), m.end(), 1));
        std::printf("Image operations on a %d x %d screenshot-like capture (%d objects); flood fill and wand at "
                    "(%d, %d), tolerance %d %%: %.1f Mpx contiguous\n",
                    kW, kH, int(objects.size()), fx, fy, tolerance, double(n) / 1e6);
    }
    const std::string ref = Hex(capture.pixel(fx, fy));
    const std::string fuzz = std::to_string(tolerance) + "%";
    const std::string fill = Hex(fillColour);

    std::vector<Case> cases = {
        {"resize to 1920x1080", [](Document& e) { scaleImage(e, 1920, 1080); }, {"-filter", "Catrom", "-resize", "1920x1080!"}, true},
        {"crop to 1920x1080", [](Document& e) { (void)cropTo(e, QRectF(960, 540, 1920, 1080)); },
         {"-crop", "1920x1080+960+540", "+repage"}, true},
        {"border 2 px", [](Document& e) { (void)applyBorder(e, 2, 0xFF333333); }, {"-bordercolor", "#333333", "-border", "2"}},
        {"rotate 90 right", [](Document& e) { rotateDoc(e, Rotation::Right); }, {"-rotate", "90"}},
        {"rotate 180", [](Document& e) { rotateDoc(e, Rotation::Half); }, {"-rotate", "180"}},
        {"flip horizontal", [](Document& e) { rotateDoc(e, Rotation::FlipHorizontal); }, {"-flop"}},
        {"flip vertical", [](Document& e) { rotateDoc(e, Rotation::FlipVertical); }, {"-flip"}},
        {"flood fill (large area)", [&](Document& e) { floodFill(e, fx, fy, fillColour, tolerance); },
         {"-fuzz", fuzz, "-fill", fill, "-draw", "color " + std::to_string(fx) + "," + std::to_string(fy) + " floodfill"}},
        {"wand, contiguous", [&](Document& e) { (void)selectSimilar(e, fx, fy, tolerance, true); }, {}},
        {"wand, global", [&](Document& e) { (void)selectSimilar(e, fx, fy, tolerance, false); },
         {"-fuzz", fuzz, "-fill", fill, "-opaque", ref}},
        {"grayscale", [](Document& e) { colourFilter(e, Filter::Grayscale); }, {"-grayscale", "Rec601Luma"}},
        {"sepia", [](Document& e) { colourFilter(e, Filter::Sepia); },
         {"-color-matrix", "0.393 0.769 0.189 0.349 0.686 0.168 0.272 0.534 0.131"}},
        {"invert colours", [](Document& e) { colourFilter(e, Filter::Invert); }, {"-channel", "RGB", "-negate"}},
        {"brighten", [](Document& e) { colourFilter(e, Filter::Brighten); }, {"-channel", "RGB", "-evaluate", "add", "8.6275%"}},
        {"darken", [](Document& e) { colourFilter(e, Filter::Darken); }, {"-channel", "RGB", "-evaluate", "subtract", "8.6275%"}},
        {"more contrast", [](Document& e) { colourFilter(e, Filter::MoreContrast); },
         {"-channel", "RGB", "-function", "Polynomial", "1.2,-0.1"}},
        {"less contrast", [](Document& e) { colourFilter(e, Filter::LessContrast); },
         {"-channel", "RGB", "-function", "Polynomial", "0.833333,0.083333"}},
        // L + (c − L) × 1.35 is linear in R, G, B: the same matrix.
        {"saturate", [](Document& e) { colourFilter(e, Filter::Saturate); },
         {"-color-matrix", "1.24535 -0.20545 -0.0399 -0.10465 1.14455 -0.0399 -0.10465 -0.20545 1.3101"}},
        {"sharpen", [](Document& e) { colourFilter(e, Filter::Sharpen); },
         {"-channel", "RGB", "-morphology", "Convolve", "3x3: 0,-1,0 -1,5,-1 0,-1,0"}},
        // The wallpaper's top rows are within 8 of the corner: trimmed. convert's fuzz is a distance.
        {"auto trim", [](Document& e) { autoTrim(e); }, {"-fuzz", "3%", "-trim", "+repage"}},
        {"cut out 400 columns, wave", [](Document& e) { cutOut(e, 1700, 2100, true, CutEdge::Wave); }, {}},
        {"canvas size +200 centred", [](Document& e) { resizeCanvas(e, kW + 200, kH + 200, CanvasAnchor::Center); }, {}},
        {"canvas colour", [](Document& e) { canvasColour(e, 0xFFFFFFFF); }, {}},
        {"erase a 24-px stroke across", [](Document& e) { eraseSegment(e, {0, 1000}, {kW, 1200}, 24, false); }, {}},
    };

    if (!only.empty())
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [&](const Case& c) { return c.name.find(only) == std::string::npos; }),
                    cases.end());

    const std::string in = std::string(kShm) + "-in.bgra", out = std::string(kShm) + "-out.bgra";
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    if (withIm && (!WriteRaw(capture, in) || RunTimed({convert, "-version"}) < 0)) {
        std::printf("convert (%s) or /dev/shm is not usable: timing this program only\n", convert.c_str());
        withIm = false;
    }
    auto imArgs = [&](const std::vector<std::string>& op) {
        std::vector<std::string> a = {convert, "-size", size, "-depth", "8", "bgra:" + in};
        a.insert(a.end(), op.begin(), op.end());
        a.push_back("bgra:" + out);
        return a;
    };
    // The operation K times, each on a private clone of the input (one pixel drawn: the copy of
    // the shared pixels happens there, in the baseline too); the output is the input again.
    auto repeated = [&](const std::vector<std::string>& op) {
        std::vector<std::string> a;
        for (int k = 0; k < repeat; ++k) {
            a.insert(a.end(), {"(", "+clone", "-draw", "point 0,0"});
            a.insert(a.end(), op.begin(), op.end());
            a.insert(a.end(), {")", "+delete"});
        }
        return imArgs(a);
    };
    std::vector<double> baseMs, baseCpuMs;

    std::vector<Timings> timings(cases.size());
    auto e = newDocument(capture);
    for (int round = 0; round < rounds; ++round) {
        if (withIm) {
            baseMs.push_back(RunTimed(repeated({})));
            baseCpuMs.push_back(lastChildCpuMs);
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            Timings& t = timings[i];
            // Ours is cheap next to convert: three runs a round give the median more samples.
            for (int k = 0; k < 3; ++k) {
                // The same starting document every time; the previous results are dropped first.
                e->undoStack.clear();
                e->redoStack.clear();
                e->objects = objects;
                setImage(*e, MakeRasterPtr(capture));
                const double c0 = CpuMs(), t0 = NowMs();
                c.ours(*e);
                t.oursMs.push_back(NowMs() - t0);
                t.oursCpuMs.push_back(CpuMs() - c0);
            }
            if (withIm && !c.im.empty()) {
                t.imMs.push_back(RunTimed(repeated(c.im)));
                t.imCpuMs.push_back(lastChildCpuMs);
                t.imTotalMs.push_back(RunTimed(imArgs(c.im)));
                if (round == 0 && t.imTotalMs.back() >= 0) {
                    const int ow = c.smallOutput ? 1920 : e->image->width(), oh = c.smallOutput ? 1080 : e->image->height();
                    const Raster theirs = ReadRaw(out, ow, oh);
                    t.diff = theirs.isEmpty() ? -1 : MaxDiff(*e->image, theirs);
                }
            }
        }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());

    const double base = Median(baseMs);
    double load = -1;
    if (getloadavg(&load, 1) != 1)
        load = -1;
    std::printf("medians of %d rounds, ms; load average %.2f at the end", rounds, load);
    if (withIm)
        std::printf("\nconvert (%s, Q16, its own threads; ours one thread): start, read, %d private clones and write "
                    "%.1f ms; IM op from %d runs in one call less that", convert.c_str(), repeat, base, repeat);
    std::printf("\n  %-28s %9s %9s %9s %9s %8s %9s %9s %10s\n", "operation", "ours", "IM total", "IM op", "IM op/ours",
                "max diff", "ours CPU", "IM op CPU", "CPU ratio");
    bool under100 = true, faster = true;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Timings& t = timings[i];
        const double ours = Median(t.oursMs);
        under100 = under100 && ours < 100;
        std::printf("  %-28s %9.1f", c.name.c_str(), ours);
        if (withIm && !t.imMs.empty()) {
            auto failed = [](const std::vector<double>& v) {
                return std::any_of(v.begin(), v.end(), [](double x) { return x < 0; });
            };
            if (failed(t.imMs) || failed(t.imTotalMs) || failed(baseMs)) {
                std::printf(" %9s\n", "failed");
                continue;
            }
            const double total = Median(t.imTotalMs), op = (Median(t.imMs) - base) / repeat;
            const double oursCpu = Median(t.oursCpuMs), opCpu = (Median(t.imCpuMs) - Median(baseCpuMs)) / repeat;
            faster = faster && op > ours;
            std::printf(" %9.1f %9.1f %8.1fx", total, op, op / ours);
            if (t.diff >= 0)
                std::printf(" %8d", t.diff);
            else
                std::printf(" %8s", t.diff == -1 ? "size" : "-");
            std::printf(" %9.1f %9.1f %9.1fx", oursCpu, opCpu, opCpu / oursCpu);
        }
        std::printf("\n");
    }
    // The other effects are timed against ImageMagick by effects_bench.
    for (const char* name : {"drop shadow", "torn edge", "beautify"})
        std::printf("  %-28s %9s\n", name, "-");
    std::printf("every operation under 100 ms: %s", under100 ? "yes" : "NO");
    if (withIm)
        std::printf("; faster than convert's equivalent: %s", faster ? "yes" : "NO");
    std::printf("\n");
    return 0;
}
