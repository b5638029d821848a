// Renderer timings. Run: render_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// (the defaults below already repeat each case) and read the medians side by side.
#include "editor/model/Editor.h"
#include "editor/render/BlurEffects.h"
#include "editor/render/RedrawCache.h"
#include "editor/render/Render.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>

namespace {
constexpr int kW = 3840, kH = 2160;

struct Lcg {
    uint32_t s = 12345;
    double next() { s = s * 1664525u + 1013904223u; return double(s >> 8) / double(1u << 24); }
    double in(double lo, double hi) { return lo + (hi - lo) * next(); }
};

Raster documentImage()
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
std::unique_ptr<Editor> documentWithObjects()
{
    auto e = newEditor(documentImage());
    Lcg rng;
    auto place = [&](Obj o, double w, double h) {
        const double x = rng.in(0, kW - w), y = rng.in(0, kH - h);
        o.x1 = float(x), o.y1 = float(y), o.x2 = float(x + w), o.y2 = float(y + h);
        return o;
    };
    const auto styles = defaultToolStyles();
    for (int i = 0; i < 20; ++i) {
        Obj b = place(styles[Tool::Blur], 300, 200);
        b.kind = Kind::Blur;
        b.blurMode = i % 2;
        e->objects.push_back(b);
    }
    for (int i = 0; i < 2; ++i) {
        Obj s = place(styles[Tool::Spotlight], 600, 400);
        s.kind = Kind::Spotlight;
        e->objects.push_back(s);
        Obj m = place(styles[Tool::Magnify], 240, 240);
        m.kind = Kind::Magnify;
        e->objects.push_back(m);
    }
    const int tools[] = {Tool::Arrow, Tool::Line, Tool::Shape, Tool::Callout, Tool::Text, Tool::Step,
                         Tool::Stamp, Tool::Highlight, Tool::Pen};
    for (int i = 0; e->objects.size() < 200; ++i) {
        const int tool = tools[i % 9];
        Obj o = place(styles[tool], rng.in(60, 400), rng.in(40, 200));
        o.kind = uint32_t(kindOfTool(tool));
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

Editor& doc()
{
    static std::unique_ptr<Editor> e = documentWithObjects();
    return *e;
}

void resetCaches(Editor& e)
{
    for (Obj& o : e.objects)
        o.blurCache.reset();
}

void BM_FlattenColdCaches(benchmark::State& state)
{
    Editor& e = doc();
    for (auto _ : state) {
        state.PauseTiming();
        resetCaches(e);
        state.ResumeTiming();
        auto f = flatten(e, ObjectDrawer(&drawObject));
        benchmark::DoNotOptimize(f.value.image.pixels());
    }
}

void BM_FlattenWarmCaches(benchmark::State& state)
{
    Editor& e = doc();
    flatten(e, ObjectDrawer(&drawObject));
    for (auto _ : state) {
        auto f = flatten(e, ObjectDrawer(&drawObject));
        benchmark::DoNotOptimize(f.value.image.pixels());
    }
}

// The canvas target is reused between frames, as the view does.
QImage& canvasTarget()
{
    static QImage canvas(kW, kH, QImage::Format_ARGB32_Premultiplied);
    return canvas;
}

void BM_PlainImageCopy(benchmark::State& state)
{
    Editor& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    QImage& canvas = canvasTarget();
    for (auto _ : state) {
        QPainter p(&canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, bitmap);
    }
}

// One redraw at zoom 1: the image, spotlights, then every other object, with warm caches.
void BM_CanvasRedrawWarm(benchmark::State& state)
{
    Editor& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    const DrawSource src = drawSourceOf(e);
    QImage& canvas = canvasTarget();
    flatten(e, ObjectDrawer(&drawObject));  // warms the blur caches
    for (auto _ : state) {
        QPainter p(&canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, bitmap);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        drawInOrder(p, e.objects, src, drawObject);
    }
}

// The same redraw through the canvas's picture cache (pictures made before timing).
void BM_CanvasRedrawCached(benchmark::State& state)
{
    Editor& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    const DrawSource src = drawSourceOf(e);
    QImage& canvas = canvasTarget();
    static RedrawCache cache;
    auto redraw = [&] {
        QPainter p(&canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, bitmap);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        cache.draw(p, e.objects, src);
    };
    redraw();
    for (auto _ : state)
        redraw();
    state.counters["rendered"] = cache.renderedLastDraw();
    state.counters["MB"] = double(cache.bytes()) / (1 << 20);
}

// The first redraw through an empty cache: every picture is rendered (what opening a document or
// a change of zoom costs once).
void BM_CanvasRedrawCachedCold(benchmark::State& state)
{
    Editor& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    const DrawSource src = drawSourceOf(e);
    QImage& canvas = canvasTarget();
    flatten(e, ObjectDrawer(&drawObject));  // warms the blur caches
    RedrawCache cache;
    for (auto _ : state) {
        cache.clear();
        QPainter p(&canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, bitmap);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        cache.draw(p, e.objects, src);
    }
}

// A 1920 × 1080 canvas window at zoom 1 showing the middle of the 4K document: plain copy of the
// visible image part, the direct redraw and the cached one. The window's image is reused.
constexpr int kViewW = 1920, kViewH = 1080, kViewX = 960, kViewY = 540;

QImage& viewTarget()
{
    static QImage view(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    return view;
}

void paintViewImage(QPainter& p, const QImage& bitmap)
{
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), bitmap, QRect(kViewX, kViewY, kViewW, kViewH));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    p.translate(-kViewX, -kViewY);
}

void BM_ViewportPlainCopy(benchmark::State& state)
{
    const QImage& bitmap = ensureImageBitmap(doc());
    for (auto _ : state) {
        QPainter p(&viewTarget());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), bitmap, QRect(kViewX, kViewY, kViewW, kViewH));
    }
}

void BM_ViewportRedrawWarm(benchmark::State& state)
{
    Editor& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    const DrawSource src = drawSourceOf(e);
    flatten(e, ObjectDrawer(&drawObject));
    for (auto _ : state) {
        QPainter p(&viewTarget());
        paintViewImage(p, bitmap);
        drawInOrder(p, e.objects, src, drawObject);
    }
}

void BM_ViewportRedrawCached(benchmark::State& state)
{
    Editor& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    const DrawSource src = drawSourceOf(e);
    static RedrawCache cache;
    auto redraw = [&] {
        QPainter p(&viewTarget());
        paintViewImage(p, bitmap);
        cache.draw(p, e.objects, src);
    };
    redraw();
    for (auto _ : state)
        redraw();
    state.counters["rendered"] = cache.renderedLastDraw();
    state.counters["pictures"] = cache.pictureCount();
}

// CPU time of the whole process (Qt's helper threads included), in milliseconds.
double processCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Where a warm redraw spends its time: CPU milliseconds per object kind, as counters.
void BM_CanvasRedrawByKind(benchmark::State& state)
{
    Editor& e = doc();
    const DrawSource src = drawSourceOf(e);
    QImage& canvas = canvasTarget();
    flatten(e, ObjectDrawer(&drawObject));
    double perKind[kKindCount] = {};
    for (auto _ : state) {
        QPainter p(&canvas);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        for (const Obj& o : e.objects) {
            const double t0 = processCpuMs();
            p.save();
            drawObject(p, o, src);
            p.restore();
            perKind[std::min<uint32_t>(o.kind, Kind::Last)] += processCpuMs() - t0;
        }
    }
    for (int k = 0; k < kKindCount; ++k)
        state.counters[kKindNames[k]] = perKind[k] / double(state.iterations());
}

// First computation of one effect box; arg 0 = side scale (1, 2, 4 → 150×100, 300×200, 600×400),
// arg 1 = mode (0 pixelate, 1 blur). Reported per pixel to show the linear growth.
void BM_EffectFirstComputation(benchmark::State& state)
{
    Editor& e = doc();
    const int k = int(state.range(0));
    Obj o;
    o.kind = Kind::Blur;
    o.blurMode = int(state.range(1));
    o.x1 = 1000, o.y1 = 800, o.x2 = float(1000 + 150 * k), o.y2 = float(800 + 100 * k);
    for (auto _ : state) {
        o.blurCache.reset();
        benchmark::DoNotOptimize(blurResultFor(o, *e.image, e.imageVersion, nullptr));
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(double(150 * k * 100 * k),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
}  // namespace

BENCHMARK(BM_FlattenColdCaches)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_FlattenWarmCaches)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_PlainImageCopy)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CanvasRedrawWarm)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CanvasRedrawCached)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CanvasRedrawCachedCold)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ViewportPlainCopy)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ViewportRedrawWarm)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ViewportRedrawCached)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CanvasRedrawByKind)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EffectFirstComputation)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
