/*
 * Builds a repeatable test document: an opaque patterned image, then objects whose places and
 * sizes come from a generator with a fixed seed, so runs of one build measure the same scene. The
 * objects draw from one shared generator in the order they are added, so an extra draw or a new
 * object early on moves those placed after it.
 */
#pragma once
// The benchmark document: a 3840 × 2160 image with 200 objects of every kind (render_bench,
// canvas_bench).
#include "editor/model/Document.h"
#include "editor/model/ToolState.h"

#include <cmath>
#include <memory>

namespace benchdoc {
constexpr int kW = 3840, kH = 2160;

struct Lcg {
    uint32_t s = 12345;
    // Unsigned overflow gives the modulo 2^32 step. The upper 24 bits are used, as the low bits of
    // such a generator repeat quickly; the result is at least 0 and below 1.
    double next() { s = s * 1664525u + 1013904223u; return double(s >> 8) / double(1u << 24); }
    double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

inline Raster documentImage()
{
    Raster r(kW, kH);
    for (int y = 0; y < kH; ++y) {
        uint32_t* row = r.mutableRow(y);
        for (int x = 0; x < kW; ++x)
            row[x] = 0xFF000000u | uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 |
                     uint32_t(((x / 16 + y / 16) & 1) ? 200 : 40);
    }
    return r;
}

// 200 objects: 20 blur boxes of 300 × 200 (half pixelate, half blur), 2 spotlights, 2 lenses and a
// mix of every other kind spread over the image.
inline std::unique_ptr<Document> documentWithObjects()
{
    auto e = newDocument(documentImage());
    Lcg rng;
    // Takes the style by value, so the shared table stays unchanged. Subtracting the size keeps
    // the box inside the image: a width of 300 starts below x = 3540.
    auto place = [&](Obj o, double w, double h) {
        const double x = rng.in(0, kW - w), y = rng.in(0, kH - h);
        o.x1 = float(x), o.y1 = float(y), o.x2 = float(x + w), o.y2 = float(y + h);
        return o;
    };
    const auto styles = defaultToolStyles();
    for (int i = 0; i < 20; ++i) {
        Obj b = place(styles[size_t(Tool::Blur)], 300, 200);
        b.kind = Kind::Blur;
        b.blurMode = i % 2;
        e->objects.push_back(b);
    }
    for (int i = 0; i < 2; ++i) {
        Obj s = place(styles[size_t(Tool::Spotlight)], 600, 400);
        s.kind = Kind::Spotlight;
        e->objects.push_back(s);
        Obj m = place(styles[size_t(Tool::Magnify)], 240, 240);
        m.kind = Kind::Magnify;
        e->objects.push_back(m);
    }
    const Tool tools[] = {Tool::Arrow, Tool::Line, Tool::Shape, Tool::Callout, Tool::Text, Tool::Step,
                         Tool::Stamp, Tool::Highlight, Tool::Pen};
    // 24 objects exist already, so this runs 176 times: the first five tools get 20 objects each,
    // the other four 19.
    for (int i = 0; e->objects.size() < 200; ++i) {
        const Tool tool = tools[i % 9];
        Obj o = place(styles[size_t(tool)], rng.in(60, 400), rng.in(40, 200));
        o.kind = kindFromNumber(uint32_t(kindOfTool(tool)));
        o.text = QStringLiteral("Note %1").arg(i);
        o.stamp = i % kStampCount;
        o.stepNumber = i;
        o.tapered = i % 4 == 0;
        if (tool == Tool::Highlight || tool == Tool::Pen) {
            for (int k = 0; k < 30; ++k)
                o.points.push_back({float(o.x1 + k * 10), float(o.y1 + 30 * std::sin(k * 0.5))});
        }
        e->objects.push_back(o);
    }
    return e;
}

} // namespace benchdoc
