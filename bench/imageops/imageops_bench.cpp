// Times the editor's image operations on a 3840 × 2160 screenshot-like capture, as the editor
// runs them (document operations: undo record, new image installed, 60 objects moved), and
// ImageMagick's convert doing the same work side by side in the same rounds.
//
// convert reads and writes raw BGRA files in /dev/shm (the raster's own memory layout, no codec),
// and the same read and write without an operation is timed as its baseline: "IM op" is convert's
// time minus that baseline (process start, reading and writing), so the ratio compares the
// operations alone. Each round runs every case once, ours then convert's, so load changes on a
// shared machine hit both alike; the table shows medians. "max diff" is the largest channel
// difference between the two results where they have the same size, inside a one-pixel border
// (convert's convolution reads past the edge, Sharpen leaves the border alone): 0 or 1 where the
// work is the same, large where convert's nearest equivalent works differently (its fuzz is a
// distance over all channels, its resize filter is Catmull-Rom).
//
// Usage: imageops_bench [--rounds N] [--convert PATH] [--no-im] [--only TEXT]
#include "../png/ScreenImages.h"
#include "editor/imageops/ImageOps.h"

#include <QFile>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a command (no shell) and returns its wall time in ms, or -1 when it failed.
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
    waitpid(pid, &status, 0);
    const double t = NowMs() - t0;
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
    std::function<void(Editor&)> ours;
    std::vector<std::string> im;   // convert's arguments between input and output; empty: none
    bool smallOutput = false;      // convert writes 1920 × 1080 (its baseline too)
};

struct Timings {
    std::vector<double> oursMs, imMs;
    int diff = -2;                 // -2 not compared, -1 sizes differ
};

// 60 annotations spread over the picture, moved by every size-changing operation.
std::vector<Obj> Annotations()
{
    std::vector<Obj> v;
    screenimages::Rng rng(5);
    for (int i = 0; i < 60; ++i) {
        Obj o;
        o.kind = uint32_t(i % 12 == 7 ? Kind::Pen : i % 11);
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
    int rounds = 7;
    std::string convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
    bool withIm = true;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--convert") && i + 1 < argc) {
            convert = argv[++i];
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            only = argv[++i];
        } else if (!std::strcmp(argv[i], "--no-im")) {
            withIm = false;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--convert PATH] [--no-im] [--only TEXT]\n", argv[0]);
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
        {"resize to 1920x1080", [](Editor& e) { scaleImage(e, 1920, 1080); }, {"-filter", "Catrom", "-resize", "1920x1080!"}, true},
        {"rotate 90 right", [](Editor& e) { rotateDoc(e, Rotation::Right); }, {"-rotate", "90"}},
        {"rotate 180", [](Editor& e) { rotateDoc(e, Rotation::Half); }, {"-rotate", "180"}},
        {"flip horizontal", [](Editor& e) { rotateDoc(e, Rotation::FlipHorizontal); }, {"-flop"}},
        {"flip vertical", [](Editor& e) { rotateDoc(e, Rotation::FlipVertical); }, {"-flip"}},
        {"flood fill (large area)", [&](Editor& e) { floodFill(e, fx, fy, fillColour, tolerance); },
         {"-fuzz", fuzz, "-fill", fill, "-draw", "color " + std::to_string(fx) + "," + std::to_string(fy) + " floodfill"}},
        {"wand, contiguous", [&](Editor& e) { (void)selectSimilar(e, fx, fy, tolerance, true); }, {}},
        {"wand, global", [&](Editor& e) { (void)selectSimilar(e, fx, fy, tolerance, false); },
         {"-fuzz", fuzz, "-fill", fill, "-opaque", ref}},
        {"grayscale", [](Editor& e) { colourFilter(e, Filter::Grayscale); }, {"-grayscale", "Rec601Luma"}},
        {"sepia", [](Editor& e) { colourFilter(e, Filter::Sepia); },
         {"-color-matrix", "0.393 0.769 0.189 0.349 0.686 0.168 0.272 0.534 0.131"}},
        {"invert colours", [](Editor& e) { colourFilter(e, Filter::Invert); }, {"-channel", "RGB", "-negate"}},
        {"brighten", [](Editor& e) { colourFilter(e, Filter::Brighten); }, {"-channel", "RGB", "-evaluate", "add", "8.6275%"}},
        {"darken", [](Editor& e) { colourFilter(e, Filter::Darken); }, {"-channel", "RGB", "-evaluate", "subtract", "8.6275%"}},
        {"more contrast", [](Editor& e) { colourFilter(e, Filter::MoreContrast); },
         {"-channel", "RGB", "-function", "Polynomial", "1.2,-0.1"}},
        {"less contrast", [](Editor& e) { colourFilter(e, Filter::LessContrast); },
         {"-channel", "RGB", "-function", "Polynomial", "0.833333,0.083333"}},
        // L + (c − L) × 1.35 is linear in R, G, B: the same matrix.
        {"saturate", [](Editor& e) { colourFilter(e, Filter::Saturate); },
         {"-color-matrix", "1.24535 -0.20545 -0.0399 -0.10465 1.14455 -0.0399 -0.10465 -0.20545 1.3101"}},
        {"sharpen", [](Editor& e) { colourFilter(e, Filter::Sharpen); },
         {"-channel", "RGB", "-morphology", "Convolve", "3x3: 0,-1,0 -1,5,-1 0,-1,0"}},
        // The wallpaper's top rows are within 8 of the corner: trimmed. convert's fuzz is a distance.
        {"auto trim", [](Editor& e) { autoTrim(e); }, {"-fuzz", "3%", "-trim", "+repage"}},
        {"cut out 400 columns, wave", [](Editor& e) { cutOut(e, 1700, 2100, true, CutEdge::Wave); }, {}},
        {"canvas size +200 centred", [](Editor& e) { resizeCanvas(e, kW + 200, kH + 200, CanvasAnchor::Center); }, {}},
        {"canvas colour", [](Editor& e) { canvasColour(e, 0xFFFFFFFF); }, {}},
        {"erase a 24-px stroke across", [](Editor& e) { eraseSegment(e, {0, 1000}, {kW, 1200}, 24, false); }, {}},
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
    std::vector<double> baseMs, baseSmallMs;

    std::vector<Timings> timings(cases.size());
    auto e = newEditor(capture);
    for (int round = 0; round < rounds; ++round) {
        if (withIm) {
            baseMs.push_back(RunTimed(imArgs({})));
            baseSmallMs.push_back(RunTimed(imArgs({"-crop", "1920x1080+0+0", "+repage"})));
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            Timings& t = timings[i];
            // The same starting document every time; the previous results are dropped first.
            e->undoStack.clear();
            e->redoStack.clear();
            e->objects = objects;
            setImage(*e, MakeRasterPtr(capture));
            const double t0 = NowMs();
            c.ours(*e);
            t.oursMs.push_back(NowMs() - t0);
            if (withIm && !c.im.empty()) {
                t.imMs.push_back(RunTimed(imArgs(c.im)));
                if (round == 0 && t.imMs.back() >= 0) {
                    const int ow = c.smallOutput ? 1920 : e->image->width(), oh = c.smallOutput ? 1080 : e->image->height();
                    const Raster theirs = ReadRaw(out, ow, oh);
                    t.diff = theirs.isEmpty() ? -1 : MaxDiff(*e->image, theirs);
                }
            }
        }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());

    const double base = Median(baseMs), baseSmall = Median(baseSmallMs);
    std::printf("medians of %d rounds, ms", rounds);
    if (withIm)
        std::printf("; convert's read + write baseline %.1f ms (%.1f ms writing 1920x1080)", base, baseSmall);
    std::printf("\n  %-28s %9s %9s %9s %9s %8s\n", "operation", "ours", "IM total", "IM op", "IM op/ours", "max diff");
    bool under100 = true, faster = true;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Timings& t = timings[i];
        const double ours = Median(t.oursMs);
        under100 = under100 && ours < 100;
        std::printf("  %-28s %9.1f", c.name.c_str(), ours);
        if (withIm && !t.imMs.empty()) {
            const bool failed = std::any_of(t.imMs.begin(), t.imMs.end(), [](double v) { return v < 0; });
            if (failed) {
                std::printf(" %9s\n", "failed");
                continue;
            }
            const double total = Median(t.imMs), op = total - (c.smallOutput ? baseSmall : base);
            faster = faster && op > ours;
            std::printf(" %9.1f %9.1f %8.1fx", total, op, op / ours);
            if (t.diff >= 0)
                std::printf(" %8d", t.diff);
            else if (t.diff == -1)
                std::printf(" %8s", "size");
        }
        std::printf("\n");
    }
    // The effects have their own operations; their rows join this table once they exist.
    for (const char* name : {"border", "drop shadow", "torn edge", "beautify"})
        std::printf("  %-28s %9s\n", name, "-");
    std::printf("every operation under 100 ms: %s", under100 ? "yes" : "NO");
    if (withIm)
        std::printf("; faster than convert's equivalent: %s", faster ? "yes" : "NO");
    std::printf("\n");
    return 0;
}
