// Read rate of this program's QR reader, zxing-cpp and zbar on codes shown by a scaled desktop or
// a zoomed page: module sizes 1–5 device pixels × display scales 67–200 % × bilinear and bicubic
// resampling, four codes (versions 2–11, levels L–H) per cell, each in a screenshot-like picture.
// Prints the rate per cell side by side, the totals, and the median time per picture.
//
//   qr_scaled_bench
// Environment: QR_SCALED_VERBOSE=1 lists every picture with what each decoder did (for ReadQr's
// misses, the stage where it stopped);
// QR_SCALED_ONLY=<text> runs only the pictures whose description contains <text>;
// QR_SCALED_SAVE=<dir> writes the code and its surroundings as PNG for every picture that runs
// (how the unit test's fixtures were made).
#include "QrDecoders.h"
#include "QrScaledCorpus.h"

#include <QDir>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace qrcorpus;

int main(int argc, char** argv)
{
    // Fonts for the generated pages; no window is shown, so no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const std::vector<Decoder> decoders = Decoders();
    const size_t nd = decoders.size();
    const bool verbose = getenv("QR_SCALED_VERBOSE") != nullptr;
    const char* saveDir = getenv("QR_SCALED_SAVE");
    if (saveDir)
        QDir().mkpath(QString::fromLocal8Bit(saveDir));

    // Per (module, scale, filter): pictures and reads per decoder.
    struct Cell {
        int pictures = 0;
        std::vector<int> read;
    };
    std::map<std::tuple<int, int, int>, Cell> cells;
    std::vector<int> total(nd, 0), wrong(nd, 0);
    std::vector<std::vector<double>> ms(nd);
    int pictures = 0;
    const char* only = getenv("QR_SCALED_ONLY");
    ForEachScaledCase([&](const ScaledCase& c) {
        if (only && c.what.find(only) == std::string::npos)
            return;
        Cell& cell = cells[{c.module, c.scale, int(c.filter)}];
        cell.read.resize(nd);
        ++cell.pictures;
        ++pictures;
        std::string line;
        for (size_t i = 0; i < nd; ++i) {
            std::string out;
            const auto t0 = std::chrono::steady_clock::now();
            // zbar hands back byte-mode text converted by its own guess of the character set, so
            // for it a reading counts; the others must return the payload's bytes as encoded.
            bool ok = decoders[i].read(c.image, &out);
            if (ok && std::string(decoders[i].name) != "zbar" && out != c.text.expected) {
                ok = false;
                ++wrong[i];
            }
            ms[i].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            cell.read[i] += ok;
            total[i] += ok;
            line += std::string(" ") + decoders[i].name + (ok ? " ok" : " --");
        }
        if (verbose) {
            const QrReadResult result = ReadQr(QrPixels(c.image.pixels(), c.image.width(), c.image.height()));
            if (!result)
                line += std::string(" (ReadQr stopped at ") + QrStopName(result.stoppedAt) + ")";
            std::printf("%-50s %4dx%-4d%s\n", c.what.c_str(), c.image.width(), c.image.height(), line.c_str());
        }
        if (saveDir) {
            const int margin = 24;
            const QRect area = QRect(c.left - margin, c.top - margin, c.side + 2 * margin, c.side + 2 * margin)
                                   .intersected(QRect(0, 0, c.image.width(), c.image.height()));
            std::string name = c.what;
            for (char& ch : name)
                if (ch == ' ' || ch == '%')
                    ch = '_';
            c.image.toQImage().copy(area).save(QString::fromLocal8Bit(saveDir) + QLatin1Char('/')
                                               + QString::fromStdString(name) + QStringLiteral(".png"));
        }
    });

    std::printf("\nQR read rate on scaled codes (%d pictures, %zu codes per cell; payload must match)\n", pictures,
                ScaledCorpusCodes().size());
    std::printf("%-13s", "");
    for (const char* f : {"bilinear", "bicubic"})
        std::printf(" | %-*s", int(5 * nd) - 1, f);
    std::printf("\n%-6s %-6s", "module", "scale");
    for (int f = 0; f < 2; ++f) {
        std::printf(" |");
        for (size_t i = 0; i < nd; ++i)
            std::printf(" %4.4s", decoders[i].name);
    }
    std::printf("\n");
    for (int module = 1; module <= 5; ++module)
        for (int scale : ScaledCorpusScales()) {
            std::printf("%-6d %4d %%", module, scale);
            for (int f = 0; f < 2; ++f) {
                const Cell& cell = cells[{module, scale, f}];
                std::printf(" |");
                for (size_t i = 0; i < nd; ++i)
                    std::printf(" %2d/%d", cell.read.empty() ? 0 : cell.read[i], cell.pictures);
            }
            std::printf("\n");
        }
    std::printf("\n%-10s %10s %8s %8s %16s %10s\n", "decoder", "read", "rate", "wrong", "median ms/pic", "vs ReadQr");
    const double base = Median(ms[0]);
    for (size_t i = 0; i < nd; ++i) {
        const double m = Median(ms[i]);
        std::printf("%-10s %6d/%-3d %7.1f%% %8d %16.3f %9.2fx\n", decoders[i].name, total[i], pictures,
                    100.0 * total[i] / std::max(1, pictures), wrong[i], m, base > 0 ? m / base : 0);
    }
    if (nd < 3)
        std::printf("(zxing-cpp or zbar missing: install libzxing-dev and libzbar-dev and reconfigure)\n");
    return 0;
}
