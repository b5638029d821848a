// The front of the QR reader: grey levels, the global threshold, the two polarity passes through
// the stages, and the soft retry (QrReader.h describes them).
#include "recognition/QrReader.h"

#include "recognition/QrFinder.h"
#include "recognition/QrGrid.h"
#include "recognition/QrSoft.h"
#include "recognition/QrTables.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

using namespace qrread;

constexpr int kMaxCandidates = 14;
// Module samples one polarity pass may spend trying candidate triples as symbol corners: about
// 70 version-40 grids. Every symbol of the test corpus reads within a seventh of it; pictures full
// of finder-like shapes in right angles would otherwise try a thousand triples in seven sizes.
constexpr int64_t kSamplesPerPass = int64_t(1) << 21;
// Pictures up to this many pixels are retried enlarged when nothing was read (a 2560 × 1600
// screen; its enlargement takes 16 MB).
constexpr size_t kMaxEnlargedPixels = size_t(2560) * 1600;
// Cross-check steps per pixel of the picture that the search on its enlargement may bring the
// total to. A code's finder patterns cost a few hundred steps; a screen of text a fraction of a
// step per pixel.
constexpr int64_t kEnlargedStepsPerPixel = 16;
// Candidates (those with the most hits) the picture's own-size search keeps when looking for
// where to scan its enlargement; a screen of text makes a few hundred.
constexpr int kMaxSoftCandidates = 512;

// Buffers reused across calls on the same thread: a screenshot-sized grey image is the largest,
// and touching fresh memory for it on every call costs more than the scan itself.
struct Scratch {
    std::vector<uint8_t> grey;
    FinderScratch finder;
    GridScratch grid;
    SoftScratch soft;

    // Keeps what a typical screen needs; lets go of the memory an unusually large image took.
    void trim()
    {
        if (grey.capacity() > (size_t(1) << 25))
            std::vector<uint8_t>().swap(grey);
        soft.trim();
        finder.trim();
    }
};

Scratch& ThreadScratch()
{
    thread_local Scratch scratch;
    return scratch;
}

// Grey = (299 R + 587 G + 114 B) / 1000; pixels with alpha 1–127 count as white. The division is
// done as (v / 8) / 125 with a multiply and shift that is exact for every sum up to
// 255 000, so the loop vectorises; an AVX2 copy is picked at run time where the processor has it.
__attribute__((target_clones("avx2", "default"))) void GreyLevels(const uint32_t* pixels, size_t count, uint8_t* grey)
{
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        const uint32_t a = p >> 24;
        const uint32_t sum = 299 * ((p >> 16) & 0xFF) + 587 * ((p >> 8) & 0xFF) + 114 * (p & 0xFF);
        const uint32_t g = ((sum >> 3) * 33555) >> 22;
        grey[i] = uint8_t((a - 1) < 127 ? 255 : g);
    }
}

// The two polarity passes over one image: finder candidates, triples, then each triple through
// the grid stage and those after it. The first pass takes values <= thresholds[0] as dark, the
// second values > thresholds[1]. Candidate search stops once work.crossCheckSteps passes
// `stepLimit`; `rowMasks`, when given, holds for each pass the rows worth scanning.
bool ReadPasses(QrGrey image, const int* thresholds, const uint8_t* const* rowMasks, int64_t stepLimit,
                const SoftImage* soft, Scratch& s, QrReadWork& work, QrStop& furthest, std::string* out)
{
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        const int threshold = thresholds[pass];
        uint8_t dark[256];
        for (int g = 0; g < 256; ++g)
            dark[g] = pass == 0 ? g <= threshold : g > threshold;
        FindCandidates(image, dark, threshold, pass == 0, rowMasks ? rowMasks[pass] : nullptr, stepLimit,
                       kMaxCandidates, s.finder, work);
        FindTriples(s.finder.candidates, s.finder.triples);
        if (!s.finder.triples.empty())
            Reach(furthest, QrStop::NoGrid);
        // Each pass gets its own budget, and all passes together at most two passes' worth.
        const int64_t budgetEnd = std::min(work.samples + kSamplesPerPass, 2 * kSamplesPerPass);
        for (const Triple& t : s.finder.triples) {
            const TripleOutcome outcome = ReadTriple(t, image, dark, pass, soft, budgetEnd, s.grid, work, furthest, out);
            if (outcome == TripleOutcome::Read)
                found = true;
            if (outcome != TripleOutcome::NotRead)
                break;
        }
    }
    return found;
}

}  // namespace

const char* QrStopName(QrStop stop)
{
    switch (stop) {
    case QrStop::BadInput: return "BadInput";
    case QrStop::NoFinder: return "NoFinder";
    case QrStop::NoGrid: return "NoGrid";
    case QrStop::Format: return "Format";
    case QrStop::Codewords: return "Codewords";
    case QrStop::Segments: return "Segments";
    case QrStop::None: return "None";
    }
    return "?";
}

QrReadResult ReadQr(const QrPixels& picture)
{
    QrReadResult result;
    const int width = picture.width, height = picture.height;
    if (!picture.pixels || width < 21 || height < 21 || picture.stride < width)
        return result;
    result.stoppedAt = QrStop::NoFinder;
    QrReadWork& work = result.work;
    Scratch& s = ThreadScratch();
    const size_t count = size_t(width) * size_t(height);
    s.grey.resize(count);
    uint8_t* grey = s.grey.data();

    if (picture.contiguous())
        GreyLevels(picture.pixels, count, grey);
    else
        for (int y = 0; y < height; ++y)
            GreyLevels(picture.row(y), size_t(width), grey + size_t(y) * size_t(width));
    uint32_t hist4[4][256] = {};
    {
        size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            ++hist4[0][grey[i]];
            ++hist4[1][grey[i + 1]];
            ++hist4[2][grey[i + 2]];
            ++hist4[3][grey[i + 3]];
        }
        for (; i < count; ++i)
            ++hist4[0][grey[i]];
    }
    double hist[256];
    double sumAll = 0;
    for (int t = 0; t < 256; ++t) {
        hist[t] = double(hist4[0][t]) + hist4[1][t] + hist4[2][t] + hist4[3][t];
        sumAll += t * hist[t];
    }
    // Otsu: the first t with the largest between-class variance, 128 when no split exists.
    int threshold = 128;
    {
        const double total = double(count);
        double w0 = 0, sum0 = 0, best = -1;
        for (int t = 0; t < 256; ++t) {
            w0 += hist[t];
            sum0 += t * hist[t];
            if (w0 == 0)
                continue;
            const double w1 = total - w0;
            if (w1 <= 0)
                break;
            const double d = sum0 / w0 - (sumAll - sum0) / w1;
            const double v = w0 * w1 * d * d;
            if (v > best) {
                best = v;
                threshold = t;
            }
        }
    }

    const QrGrey image(grey, width, height);
    const int global[2] = {threshold, threshold};
    bool found = ReadPasses(image, global, nullptr, INT64_MAX, nullptr, s, work, result.stoppedAt, &result.payload);
    // Codes shown by a scaled desktop or a zoomed page are smoothly resampled: modules of one or
    // two pixels with grey edges, where one threshold for the whole screen (set by its background
    // and text) eats thin light or dark modules, and a pixel grid is too coarse to find module
    // centres. Such codes are read again on the grey image enlarged twice by bilinear
    // interpolation, each half pixel compared with the mean of its neighbourhood (levels 0, 128
    // and 255: darker, within the noise margin, lighter), so that the dark-on-light pass takes
    // only the darker pixels and the light-on-dark pass only the lighter ones.
    //
    // The enlargement is four times the picture, so its rows are scanned only around finder
    // patterns that the picture compared with its surroundings at its own size shows (soft ones
    // pass the run test there too, if less evenly), and not at all when there is none. Only for
    // pictures up to a few screens' worth of pixels, and with a cross-check allowance per pixel
    // of the picture, as patterns that repeat everywhere yield hits on nearly every row.
    if (!found && count <= kMaxEnlargedPixels) {
        const int64_t stepLimit = kEnlargedStepsPerPixel * int64_t(count);
        SoftScratch& soft = s.soft;
        CompareWithSurroundings(image, kLocalRadius / 2, soft.local);
        const QrGrey compared(soft.local.data(), width, height);
        bool any = false;
        for (int pass = 0; pass < 2; ++pass) {
            uint8_t dark[256];
            for (int g = 0; g < 256; ++g)
                dark[g] = pass == 0 ? g == 0 : g == 255;
            FindCandidates(compared, dark, pass == 0 ? 0 : 128, pass == 0, nullptr, stepLimit, kMaxSoftCandidates,
                           s.finder, work);
            std::vector<uint8_t>& band = soft.bands[size_t(pass)];
            band.assign(size_t(2 * height), 0);
            MarkCornerBands(s.finder.candidates, compared, dark, band);
            any |= std::find(band.begin(), band.end(), 1) != band.end();
        }
        if (any) {
            EnlargeTwice(image, soft.fine);
            const QrGrey fine(soft.fine.data(), 2 * width, 2 * height);
            CompareWithSurroundings(fine, kLocalRadius, soft.local, &soft.mean);
            const int local[2] = {0, 128};
            const uint8_t* masks[2] = {soft.bands[0].data(), soft.bands[1].data()};
            const SoftImage softImage{fine, QrGrey(soft.mean.data(), 2 * width, 2 * height)};
            found = ReadPasses(QrGrey(soft.local.data(), 2 * width, 2 * height), local, masks, stepLimit, &softImage, s,
                               work, result.stoppedAt, &result.payload);
        }
    }
    s.trim();
    if (found)
        result.stoppedAt = QrStop::None;
    return result;
}

bool ReadQr(const uint32_t* pixels, int width, int height, std::string* out, QrReadWork* workOut)
{
    if (workOut)
        *workOut = QrReadWork();
    if (!out)
        return false;
    QrReadResult result = ReadQr(QrPixels(pixels, width, height));
    if (workOut)
        *workOut = result.work;
    if (!result.ok())
        return false;
    *out = std::move(result.payload);
    return true;
}
