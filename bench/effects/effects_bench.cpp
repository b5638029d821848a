// Effects on a 3840 × 2160 screenshot-like capture, side by side with ImageMagick doing the same
// work, in one run. Run: effects_bench [runs] (default 9); medians are printed. Ours and
// ImageMagick's runs (and its plain read and write) alternate, so a change of load hits both.
//
// Like with like: the border is the same frame (8 px, one colour). The drop shadow is compared
// with ImageMagick's `-shadow` given our shadow's parameters: opacity 55 %, offset o (the shadow's
// position against the image's), and the blur's standard deviation: our three box passes of
// radius r have the variance of a Gaussian of sigma sqrt(r (r + 1)), which is what ImageMagick
// gets. The two still differ in kind (a Gaussian against three box passes, and ImageMagick's
// canvas grows by 4 sigma + o where ours grows by size + h + o); the row prints both settings.
//
// Times are processor time (user + system, page faults included), so other work on a shared
// machine does not count: this process's (all its threads) for our effects, the child's (all its threads) for
// ImageMagick. Wall times are printed beside them. The targets (under 100 ms, faster than
// ImageMagick's operation without its read and write) are checked on processor time.
// Our times are the effect alone, in memory. ImageMagick reads and writes raw RGBA files in
// /dev/shm, so no image codec is timed; its plain read-and-write of those files (no operation) is
// timed too, and the ratio is given both for its whole run and for its run minus that baseline.
// CONVERT names the convert program (default /usr/bin/convert, else "convert" from PATH).
#include "../png/ScreenImages.h"
#include "editor/effects/Effects.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kW = 3840, kH = 2160;

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double rusageMs(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double wallMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing {
    double cpu = -1, wall = -1;   // medians
};

Timing timeRuns(int runs, const std::function<void()>& work)
{
    work();   // warm-up: scratch memory, caches, fonts
    std::vector<double> cpu, wall;
    for (int i = 0; i < runs; ++i) {
        const double c = processCpuMs(), w = wallMs();
        work();
        cpu.push_back(processCpuMs() - c);
        wall.push_back(wallMs() - w);
    }
    return {median(cpu), median(wall)};
}

// Runs a program directly (no shell); its processor time in ms, or -1 when it failed.
double run(const std::vector<std::string>& args, double* wall = nullptr)
{
    const double start = wallMs();
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (wall)
        *wall = wallMs() - start;
    return rusageMs(usage);
}

bool writeRgba(const Raster& r, const char* path)
{
    std::vector<uint8_t> bytes(r.pixelCount() * 4);
    const uint32_t* p = r.pixels();
    for (size_t i = 0; i < r.pixelCount(); ++i) {
        bytes[i * 4 + 0] = uint8_t(p[i] >> 16);
        bytes[i * 4 + 1] = uint8_t(p[i] >> 8);
        bytes[i * 4 + 2] = uint8_t(p[i]);
        bytes[i * 4 + 3] = uint8_t(p[i] >> 24);
    }
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    const Raster shot = screenimages::MakeScreenshot(kW, kH);
    const char* in = "/dev/shm/orv-effects-bench-in.rgba";
    const char* out = "/dev/shm/orv-effects-bench-out.rgba";
    if (!writeRgba(shot, in)) {
        std::fprintf(stderr, "cannot write %s\n", in);
        return 1;
    }
    const char* convertEnv = std::getenv("CONVERT");
    // The program itself, not a wrapper script found first on PATH.
    const std::string convert = convertEnv && *convertEnv ? convertEnv
                                : access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert"
                                                                        : "convert";
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    const std::vector<std::string> read = {convert, "-size", size, "-depth", "8", std::string("rgba:") + in};
    auto magickArgs = [&](const std::vector<std::string>& ops) {
        std::vector<std::string> args = read;
        args.insert(args.end(), ops.begin(), ops.end());
        args.push_back(std::string("rgba:") + out);
        return args;
    };
    // The baseline on its own, once, to know whether convert runs at all.
    auto magick = [&](const std::vector<std::string>& ops) -> Timing {
        double w = 0;
        const double cpu = run(magickArgs(ops), &w);
        return {cpu, w};
    };
    const Timing baseline = magick({});
    if (baseline.cpu < 0)
        std::fprintf(stderr, "%s did not run: ImageMagick columns left empty\n", convert.c_str());

    struct Row {
        std::string name;
        std::function<Result<EffectImage>()> effect;
        std::vector<std::string> magickOps;   // empty: no equivalent
    };
    // Our shadow's geometry for its size (Effects.h): the offset o and the box radius.
    const int shadowSize = defaultShadowSize(kW, kH);
    const int shadowO = shadowSize <= 5 ? 2 : shadowSize < 9 ? 2 : shadowSize / 3;
    const int boxRadius = shadowSize < 4 ? 1 : shadowSize / 2;
    const double sigma = std::sqrt(double(boxRadius) * (boxRadius + 1));
    char shadowArg[64];
    std::snprintf(shadowArg, sizeof shadowArg, "55x%.2f+%d+%d", sigma, shadowO, shadowO);
    const std::vector<Row> rows = {
        {"border 8 px", [&] { return addBorder(shot, 8, 0xFF333333); },
         {"-bordercolor", "#333333", "-border", "8"}},
        {"drop shadow, size " + std::to_string(shadowSize), [&] { return addDropShadow(shot, shadowSize); },
         {"(", "+clone", "-background", "black", "-shadow", shadowArg, ")", "+swap", "-background", "none",
          "-layers", "merge", "+repage"}},
        {"torn edge, bottom", [&] { return cutEdges(shot, Side::Bottom, EdgeKind::Torn); }, {}},
        {"torn edges, all sides", [&] { return cutEdges(shot, Side::All, EdgeKind::Torn); }, {}},
        {"rounded corners", [&] { return roundCorners(shot, defaultCornerRadius(kW, kH)); }, {}},
        {"beautify (defaults)",
         [&] { return beautify(shot, BeautifyOptions{1, defaultBeautifyPadding(kW, kH), 14, true}); }, {}},
        {"caption", [&] { return addCaption(shot, QStringLiteral("Orvello  \u2022  2026-03-07 09:05")); }, {}},
    };

    double load = -1;
    if (getloadavg(&load, 1) != 1)
        load = -1;
    std::printf("Effects on a %d x %d screenshot-like image, median of %d interleaved runs (processor ms); load "
                "average %.2f at the start\n", kW, kH, runs, load);
    std::printf("ImageMagick (%s, its own threads) reads and writes raw RGBA in /dev/shm; its plain read+write is "
                "timed in the same rounds (IM - read/wr)\n", convert.c_str());
    std::printf("drop shadow: ours size %d = opacity 55 %%, offset %d, three box passes of radius %d (sigma %.2f); "
                "ImageMagick -shadow %s (Gaussian, same sigma, offset and opacity)\n\n",
                shadowSize, shadowO, boxRadius, sigma, shadowArg);
    std::printf("%-24s %10s %12s %14s %10s %12s %12s %12s\n", "effect", "Orvello", "ImageMagick", "IM - read/wr",
                "ratio", "ratio (op)", "wall ours", "wall IM");
    bool allFast = true;
    for (const Row& r : rows) {
        auto check = r.effect();
        if (!check.ok()) {
            std::printf("%-24s failed: %s\n", r.name.c_str(), qPrintable(check.error));
            allFast = false;
            continue;
        }
        if (r.magickOps.empty() || baseline.cpu < 0) {
            const Timing t = timeRuns(runs, [&] { (void)r.effect(); });
            allFast = allFast && t.cpu < 100;
            std::printf("%-24s %10.1f %12s %14s %10s %12s %12.1f %12s\n", r.name.c_str(), t.cpu, "-", "-", "-", "-",
                        t.wall, "-");
            continue;
        }
        // Ours, ImageMagick's operation, ImageMagick's plain read and write, in turn.
        (void)r.effect();
        const std::vector<std::string> opArgs = magickArgs(r.magickOps), baseArgs = magickArgs({});
        (void)run(opArgs);
        std::vector<double> oursCpu, oursWall, imCpu, imWall, baseCpu;
        bool imFailed = false;
        for (int i = 0; i < runs; ++i) {
            const double c = processCpuMs(), w = wallMs();
            (void)r.effect();
            oursCpu.push_back(processCpuMs() - c);
            oursWall.push_back(wallMs() - w);
            double iw = 0;
            imCpu.push_back(run(opArgs, &iw));
            imWall.push_back(iw);
            baseCpu.push_back(run(baseArgs));
            imFailed = imFailed || imCpu.back() < 0 || baseCpu.back() < 0;
        }
        const double ours = median(oursCpu), theirs = median(imCpu), base = median(baseCpu);
        allFast = allFast && ours < 100;
        if (imFailed) {
            std::printf("%-24s %10.1f %12s\n", r.name.c_str(), ours, "failed");
            allFast = false;
            continue;
        }
        allFast = allFast && theirs - base > ours;
        std::printf("%-24s %10.1f %12.1f %14.1f %9.1fx %11.1fx %12.1f %12.1f\n", r.name.c_str(), ours, theirs,
                    theirs - base, theirs / ours, (theirs - base) / ours, median(oursWall), median(imWall));
    }
    std::remove(in);
    std::remove(out);
    std::printf("\n%s\n", allFast ? "every effect under 100 ms and faster than ImageMagick"
                                  : "TARGET MISSED: an effect took 100 ms or more, or was slower than ImageMagick");
    return allFast ? 0 : 2;
}
