#pragma once
// QR codes as they reach a screenshot on a scaled desktop or a zoomed page: the code is drawn with
// whole device pixels per module into a page, and the page is then resampled by the display scale
// with a smooth filter (bilinear or bicubic), so that modules end up 0.7–10 pixels wide with soft,
// grey edges. Deterministic for a given case; needs a QGuiApplication for the page's text.
#include "QrCorpus.h"

#include <cmath>

namespace qrcorpus {

enum class Filter { Bilinear, Bicubic };
inline const char* FilterName(Filter f) { return f == Filter::Bilinear ? "bilinear" : "bicubic"; }

// Resamples `src` to width × height with a separable filter whose support widens with the
// reduction when shrinking (as image scalers do), so that downscaling averages rather than skips.
// Channels are filtered independently and rounded; the picture is opaque.
inline Raster Resample(const Raster& src, int width, int height, Filter filter)
{
    auto kernel = [filter](double x) {
        x = std::fabs(x);
        if (filter == Filter::Bilinear)
            return x < 1 ? 1 - x : 0.0;
        const double a = -0.5;  // Keys' cubic
        if (x < 1)
            return ((a + 2) * x - (a + 3)) * x * x + 1;
        if (x < 2)
            return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
        return 0.0;
    };
    const double support = filter == Filter::Bilinear ? 1 : 2;
    struct Taps {
        int first = 0;
        std::vector<double> w;
    };
    // Weights of the source samples for each output coordinate along one axis.
    auto taps = [&](int in, int out) {
        std::vector<Taps> t(static_cast<size_t>(out));
        const double scale = double(in) / out;   // source pixels per output pixel
        const double stretch = std::max(1.0, scale);
        for (int o = 0; o < out; ++o) {
            const double centre = (o + 0.5) * scale;
            const int lo = std::max(0, int(std::floor(centre - support * stretch)));
            const int hi = std::min(in - 1, int(std::ceil(centre + support * stretch)));
            Taps& k = t[size_t(o)];
            k.first = lo;
            double sum = 0;
            for (int i = lo; i <= hi; ++i) {
                const double w = kernel((i + 0.5 - centre) / stretch);
                k.w.push_back(w);
                sum += w;
            }
            for (double& w : k.w)
                w /= sum;
        }
        return t;
    };
    const std::vector<Taps> tx = taps(src.width(), width), ty = taps(src.height(), height);
    // Horizontal pass into floats, then vertical into the result.
    std::vector<float> mid(size_t(width) * size_t(src.height()) * 3);
    for (int y = 0; y < src.height(); ++y) {
        const uint32_t* row = src.pixels() + size_t(y) * size_t(src.width());
        for (int x = 0; x < width; ++x) {
            const Taps& k = tx[size_t(x)];
            double c[3] = {0, 0, 0};
            for (size_t i = 0; i < k.w.size(); ++i) {
                const uint32_t p = row[size_t(k.first) + i];
                c[0] += k.w[i] * ((p >> 16) & 255);
                c[1] += k.w[i] * ((p >> 8) & 255);
                c[2] += k.w[i] * (p & 255);
            }
            float* m = &mid[(size_t(y) * size_t(width) + size_t(x)) * 3];
            m[0] = float(c[0]), m[1] = float(c[1]), m[2] = float(c[2]);
        }
    }
    Raster out(width, height);
    for (int y = 0; y < height; ++y) {
        const Taps& k = ty[size_t(y)];
        uint32_t* row = out.mutableRow(y);
        for (int x = 0; x < width; ++x) {
            double c[3] = {0, 0, 0};
            for (size_t i = 0; i < k.w.size(); ++i) {
                const float* m = &mid[((size_t(k.first) + i) * size_t(width) + size_t(x)) * 3];
                c[0] += k.w[i] * m[0];
                c[1] += k.w[i] * m[1];
                c[2] += k.w[i] * m[2];
            }
            auto ch = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
            row[x] = 0xFF000000u | ch(c[0]) << 16 | ch(c[1]) << 8 | ch(c[2]);
        }
    }
    return out;
}

// Display scales in percent, from a page zoomed out to a desktop at double size.
inline const std::vector<int>& ScaledCorpusScales()
{
    static const std::vector<int> scales = {67, 75, 80, 90, 110, 125, 150, 175, 200};
    return scales;
}

struct ScaledCode {
    int version;
    QrLevel level;
};
inline const std::vector<ScaledCode>& ScaledCorpusCodes()
{
    static const std::vector<ScaledCode> codes = {{2, QrLevel::L}, {4, QrLevel::M}, {7, QrLevel::Q}, {11, QrLevel::H}};
    return codes;
}

struct ScaledCase {
    int module = 1;  // device pixels per module before scaling
    int scale = 100; // percent
    Filter filter = Filter::Bilinear;
    ScaledCode code{1, QrLevel::M};
    std::string what;
    Text text;
    Raster image;
    int left = 0, top = 0, side = 0;  // where the code with its quiet zone landed, in picture pixels
};

// One picture of the corpus: a byte-mode code (a link with some text) drawn with a quiet zone of
// 2–4 modules at a random place on a light or dark page with text around it, the page then scaled.
// The picture is at least 640 × 400 after scaling.
inline ScaledCase MakeScaledCase(const ScaledCode& code, int module, int scale, Filter filter, uint32_t seed)
{
    ScaledCase c;
    c.module = module;
    c.scale = scale;
    c.filter = filter;
    c.code = code;
    c.text = MakePayload(Payload::Byte, code.level, code.version, seed);
    const Symbol s = EncodeLibrary(c.text, Payload::Byte, code.level, code.version);
    std::mt19937 rng(seed * 7919u + 17u);
    const bool darkTheme = rng() % 3 == 0;
    const int quiet = 2 + int(rng() % 3);
    const double f = scale / 100.0;
    const int side = SymbolSide(s, module, quiet);
    const int pageW = std::max(int(std::ceil(640 / f)), side + 200), pageH = std::max(int(std::ceil(400 / f)), side + 60);
    Raster page = MakeScene(pageW, pageH, darkTheme, seed);
    const int left = 20 + int(rng() % uint32_t(std::max(1, pageW - side - 40)));
    const int top = 10 + int(rng() % uint32_t(std::max(1, pageH - side - 20)));
    DrawSymbol(page, s, left, top, module, kBlack, kWhite, quiet);
    c.image = Resample(page, std::max(21, int(std::lround(pageW * f))), std::max(21, int(std::lround(pageH * f))), filter);
    c.left = int(left * f), c.top = int(top * f), c.side = int(std::ceil(side * f));
    c.what = "v" + std::to_string(code.version) + "-" + LevelName(code.level) + " module " + std::to_string(module)
             + " scale " + std::to_string(scale) + "% " + FilterName(filter) + (darkTheme ? " dark" : "")
             + " quiet " + std::to_string(quiet);
    return c;
}

// The seed of a case: its place in the corpus, counted from 1 (module, scale, filter, code).
inline uint32_t ScaledCaseSeed(int module, int scale, Filter filter, int codeIndex)
{
    const auto& scales = ScaledCorpusScales();
    const int s = int(std::find(scales.begin(), scales.end(), scale) - scales.begin());
    const int codes = int(ScaledCorpusCodes().size());
    return uint32_t(1 + (((module - 1) * int(scales.size()) + s) * 2 + int(filter)) * codes + codeIndex);
}

// Every case: module sizes 1–5 × scales × both filters × codes, one at a time.
template <class Fn>
void ForEachScaledCase(Fn&& fn)
{
    for (int module = 1; module <= 5; ++module)
        for (int scale : ScaledCorpusScales())
            for (Filter filter : {Filter::Bilinear, Filter::Bicubic})
                for (int i = 0; i < int(ScaledCorpusCodes().size()); ++i)
                    fn(MakeScaledCase(ScaledCorpusCodes()[size_t(i)], module, scale, filter,
                                      ScaledCaseSeed(module, scale, filter, i)));
}

}  // namespace qrcorpus
