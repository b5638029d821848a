// Decode rate on the generated corpus and time per 1920 × 1080 screenshot for this program's QR
// reader, zxing-cpp and zbar, measured side by side in one run (decoders take turns on every
// image, so machine noise hits them alike); then the reader's time on hostile pictures
// (checkerboards, tiled finder patterns, noise, stripes at 1920 × 1080 and 4000 × 4000), which
// must each be refused well within a second. Prints medians and ratios.
//
//   qr_bench [repetitions per screenshot, default 15; hostile pictures get a fifth of them]
// Environment: QR_BENCH_VERBOSE=1 lists every corpus picture with the ReadQr and zxing-cpp times;
// QR_BENCH_ONLY=<text> decodes the corpus pictures whose description contains <text> 100 more
// times with ReadQr (for profiling).
#include "QrCorpus.h"
#include "QrDecoders.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using namespace qrcorpus;

double TimeMs(const Decoder& d, const Raster& r, bool* ok)
{
    std::string out;
    const auto t0 = std::chrono::steady_clock::now();
    *ok = d.read(r, &out);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    // Fonts for the generated screenshots; no window is shown, so no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::vector<Decoder> decoders = Decoders();
    const size_t nd = decoders.size();

    // 1. Decode rate and per-image time on the corpus.
    std::vector<int> found(nd, 0), exact(nd, 0);
    std::vector<std::vector<double>> corpusMs(nd);
    int total = 0;
    ForEachCorpusCase(HaveQrencode(), [&](const CorpusCase& c) {
        if (c.image.isEmpty())
            return;
        ++total;
        for (size_t i = 0; i < nd; ++i) {
            std::string out;
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = decoders[i].read(c.image, &out);
            corpusMs[i].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            found[i] += ok;
            // Kanji come back as '?' from ReadQr and as converted text from the others.
            exact[i] += ok && (out == c.text.expected || out == c.text.bytes);
        }
        if (getenv("QR_BENCH_ONLY") && c.what.find(getenv("QR_BENCH_ONLY")) != std::string::npos)
            for (int k = 0; k < 100; ++k) {
                std::string out;
                decoders[0].read(c.image, &out);
            }
        if (getenv("QR_BENCH_VERBOSE"))
            std::printf("%-60s %5dx%-5d %8.2f %8.2f\n", c.what.c_str(), c.image.width(), c.image.height(), corpusMs[0].back(), nd > 1 ? corpusMs[1].back() : 0.0);
    });

    // 2. Full-HD screenshots with one code each: a few symbol kinds, light and dark themes.
    struct Shot {
        const char* name;
        Raster image;
    };
    std::vector<Shot> shots;
    auto shot = [&](const char* name, int version, int module, bool dark, uint32_t seed) {
        const Text t = MakePayload(Payload::Byte, QrLevel::M, version, seed);
        const Symbol s = EncodeLibrary(t, Payload::Byte, QrLevel::M, version);
        shots.push_back({name, PlaceInScene(s, module, 0, dark, seed, 1920, 1080)});
    };
    shot("v3 module 4, light", 3, 4, false, 1);
    shot("v7 module 3, light", 7, 3, false, 2);
    shot("v10 module 2, dark", 10, 2, true, 3);
    shots.push_back({"no code, light", MakeScene(1920, 1080, false, 9)});
    std::vector<std::vector<double>> shotMs(nd * shots.size());
    std::vector<int> shotOk(nd * shots.size(), 0);
    for (int r = 0; r < reps; ++r)
        for (size_t s = 0; s < shots.size(); ++s)
            for (size_t i = 0; i < nd; ++i) {
                bool ok = false;
                shotMs[s * nd + i].push_back(TimeMs(decoders[i], shots[s].image, &ok));
                shotOk[s * nd + i] += ok;
            }

    // 3. Hostile pictures: none holds a code, each must be refused quickly. ReadQr only: the
    // other decoders can take minutes on some of them (zxing-cpp spends them pairing finder
    // candidates). Drawn one at a time, as a 4000 x 4000 picture takes 64 MB.
    struct HostileTime {
        std::string name;
        std::vector<double> ms;
        int read = 0;
    };
    std::vector<HostileTime> hostile;
    const int hostileReps = std::max(1, reps / 5);
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{4000, 4000}})
        for (const HostilePattern& p : HostilePatterns()) {
            HostileTime t{std::string(p.name) + " " + std::to_string(w) + "x" + std::to_string(h), {}, 0};
            const Raster image = DrawPattern(p, w, h);
            for (int r = 0; r < hostileReps; ++r) {
                bool ok = false;
                t.ms.push_back(TimeMs(decoders[0], image, &ok));
                t.read += ok;
            }
            hostile.push_back(std::move(t));
        }

    std::printf("\nQR decode rate on the corpus (%d pictures; 'exact' = payload bytes as encoded)\n", total);
    std::printf("%-10s %8s %8s %14s %10s\n", "decoder", "found", "exact", "median ms", "vs ReadQr");
    const double base = Median(corpusMs[0]);
    for (size_t i = 0; i < nd; ++i) {
        const double m = Median(corpusMs[i]);
        std::printf("%-10s %7.1f%% %7.1f%% %14.3f %9.2fx\n", decoders[i].name, 100.0 * found[i] / std::max(1, total),
                    100.0 * exact[i] / std::max(1, total), m, base > 0 ? m / base : 0);
    }
    std::printf("\nMilliseconds per 1920x1080 screenshot (median of %d runs, ratio = decoder / ReadQr)\n", reps);
    std::printf("%-22s", "screenshot");
    for (size_t i = 0; i < nd; ++i)
        std::printf(" %12s", decoders[i].name);
    for (size_t i = 1; i < nd; ++i)
        std::printf(" %9s", (std::string(decoders[i].name).substr(0, 5) + "/us").c_str());
    std::printf("\n");
    for (size_t s = 0; s < shots.size(); ++s) {
        std::printf("%-22s", shots[s].name);
        for (size_t i = 0; i < nd; ++i)
            std::printf(" %9.2f%s", Median(shotMs[s * nd + i]), shotOk[s * nd + i] == reps ? " ok" : shotOk[s * nd + i] ? " ? " : " --");
        const double ours = Median(shotMs[s * nd]);
        for (size_t i = 1; i < nd; ++i)
            std::printf(" %8.1fx", ours > 0 ? Median(shotMs[s * nd + i]) / ours : 0);
        std::printf("\n");
    }
    std::printf("\nReadQr on hostile pictures (median ms of %d runs; 'read' = it claimed a code)\n", hostileReps);
    double worst = 0;
    for (const HostileTime& t : hostile) {
        std::printf("%-28s %9.2f%s\n", t.name.c_str(), Median(t.ms), t.read ? " read" : "");
        worst = std::max(worst, Median(t.ms));
    }
    std::printf("Slowest hostile picture for ReadQr: %.1f ms\n", worst);
    return 0;
}
