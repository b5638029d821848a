// Renderer timings. Run: render_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// (the defaults below already repeat each case) and read the medians side by side.
#include "BenchDocument.h"
#include "editor/model/Document.h"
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
using namespace benchdoc;

// One document is shared by all cases, so caches filled by one case are still there for the next;
// each case must therefore set up the cache state it wants to measure. Being a function static, it
// is built on first use, which comes after main has created the application object.
Document& doc()
{
    static std::unique_ptr<Document> e = documentWithObjects();
    return *e;
}

// Drops only the per-object blur results. The image bitmap and any RedrawCache keep their
// contents.
void resetCaches(Document& e)
{
    for (Obj& o : e.objects)
        o.blurCache.reset();
}

// Each pass recomputes the blur effects as part of flattening. The reset runs with the clock
// paused, so only flatten and the release of its result are timed.
void BM_FlattenColdCaches(benchmark::State& state)
{
    Document& e = doc();
    for (auto _ : state) {
        state.PauseTiming();
        resetCaches(e);
        state.ResumeTiming();
        auto f = flatten(e, ObjectDrawer(&drawObject));
        benchmark::DoNotOptimize(f.value.image.pixels());
    }
}

// The flatten before the loop fills the blur caches outside the timing, so the case is warm even
// when a filter runs it alone.
void BM_FlattenWarmCaches(benchmark::State& state)
{
    Document& e = doc();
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

// The floor for the full-canvas redraw cases: they make this same copy before drawing objects, so
// the difference from this time is roughly the cost of the objects. Source mode overwrites the
// target without blending.
void BM_PlainImageCopy(benchmark::State& state)
{
    Document& e = doc();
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
    Document& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    const DrawSource src = drawSourceOf(e);
    QImage& canvas = canvasTarget();
    flatten(e, ObjectDrawer(&drawObject));  // warms the blur caches
    for (auto _ : state) {
        QPainter p(&canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, bitmap);
        // Back to blending before the objects are drawn; in Source mode their translucent and
        // antialiased pixels would replace the image instead of mixing with it.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        drawInOrder(p, e.objects, src, drawObject);
    }
}

// The same redraw through the canvas's picture cache (pictures made before timing).
void BM_CanvasRedrawCached(benchmark::State& state)
{
    Document& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    const DrawSource src = drawSourceOf(e);
    QImage& canvas = canvasTarget();
    // Static because the library calls this function several times, to choose an iteration count
    // and for each repetition; later calls find the pictures already made.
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
    // Read after the last redraw, so it describes a repeated frame and not the untimed one that
    // filled the cache.
    state.counters["rendered"] = cache.renderedLastDraw();
    // Bytes divided by 2^20: 33,177,600 bytes show as about 31.6.
    state.counters["MB"] = double(cache.bytes()) / (1 << 20);
}

// The first redraw through an empty cache: every picture is rendered (what opening a document or
// a change of zoom costs once).
void BM_CanvasRedrawCachedCold(benchmark::State& state)
{
    Document& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    const DrawSource src = drawSourceOf(e);
    QImage& canvas = canvasTarget();
    flatten(e, ObjectDrawer(&drawObject));  // warms the blur caches
    RedrawCache cache;
    for (auto _ : state) {
        // Emptying the cache is inside the timing. The blur caches stay warm, so a pass pays for
        // rendering the pictures but not for computing the effects again.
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

// Copies the visible image part, then leaves the painter ready for objects given in document
// coordinates. The translation must come after the copy, whose target point is in view
// coordinates. With it, document point (1000, 800) lands at (40, 260) in the view.
void paintViewImage(QPainter& p, const QImage& bitmap)
{
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), bitmap, QRect(kViewX, kViewY, kViewW, kViewH));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    p.translate(-kViewX, -kViewY);
}

// The floor for the two viewport redraws, which start with the same copy through paintViewImage.
void BM_ViewportPlainCopy(benchmark::State& state)
{
    const QImage& bitmap = ensureImageBitmap(doc());
    for (auto _ : state) {
        QPainter p(&viewTarget());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), bitmap, QRect(kViewX, kViewY, kViewW, kViewH));
    }
}

// The whole object list is passed, including objects outside the visible part; the untimed flatten
// warms the blur caches first.
void BM_ViewportRedrawWarm(benchmark::State& state)
{
    Document& e = doc();
    const QImage& bitmap = ensureImageBitmap(e);
    const DrawSource src = drawSourceOf(e);
    flatten(e, ObjectDrawer(&drawObject));
    for (auto _ : state) {
        QPainter p(&viewTarget());
        paintViewImage(p, bitmap);
        drawInOrder(p, e.objects, src, drawObject);
    }
}

// Uses its own static cache, separate from the full-canvas case, and fills it with one untimed
// redraw under the same translation as the timed ones.
void BM_ViewportRedrawCached(benchmark::State& state)
{
    Document& e = doc();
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
    // The clock adds up the time of all threads, so a difference can exceed the elapsed wall time.
    // Only differences between two calls are meaningful.
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Where a warm redraw spends its time: CPU milliseconds per object kind, as counters.
void BM_CanvasRedrawByKind(benchmark::State& state)
{
    Document& e = doc();
    const DrawSource src = drawSourceOf(e);
    QImage& canvas = canvasTarget();
    // Warms the blur caches; otherwise the first pass would charge the effect computation to the
    // blur objects.
    flatten(e, ObjectDrawer(&drawObject));
    double perKind[kKindCount] = {};
    for (auto _ : state) {
        QPainter p(&canvas);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        // Objects are drawn one by one in list order, not through drawInOrder, so that each can be
        // timed. The image copy is left out, as the counters cover objects only.
        for (const Obj& o : e.objects) {
            const double t0 = processCpuMs();
            // Save and restore keep one object's pen, transform or clip from reaching the next.
            // Their small cost is counted with the object.
            p.save();
            drawObject(p, o, src);
            p.restore();
            perKind[kindNumber(o.kind)] += processCpuMs() - t0;
        }
    }
    // Turns totals into a mean per redraw: 60 ms gathered over 5 iterations is reported as 12.
    for (int k = 0; k < kKindCount; ++k)
        state.counters[kindName(kindFromNumber(uint32_t(k)))] = perKind[k] / double(state.iterations());
}

// First computation of one effect box; arg 0 = side scale (1, 2, 4 → 150×100, 300×200, 600×400),
// arg 1 = mode (0 pixelate, 1 blur). Reported per pixel to show the linear growth.
void BM_EffectFirstComputation(benchmark::State& state)
{
    Document& e = doc();
    const int k = int(state.range(0));
    Obj o;
    o.kind = Kind::Blur;
    o.blurMode = int(state.range(1));
    // The top left corner stays fixed while the size grows with k: k = 2 gives a box from (1000,
    // 800) to (1300, 1000), which is 300 × 200.
    o.x1 = 1000, o.y1 = 800, o.x2 = float(1000 + 150 * k), o.y2 = float(800 + 100 * k);
    for (auto _ : state) {
        // Without this reset, passes after the first could return the stored result instead of
        // computing it.
        o.blurCache.reset();
        benchmark::DoNotOptimize(blurResultFor(o, *e.image, e.imageVersion, nullptr));
    }
    // The flags multiply the pixel count by the iterations, divide by the time and invert, giving
    // seconds per pixel. For k = 2, 60,000 pixels in 0.12 ms is 2e-9, which the console prints
    // with an n suffix. The pixel count must match the box set above.
    state.counters["ns_per_pixel"] = benchmark::Counter(double(150 * k * 100 * k),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
}  // namespace

// Real time is used because work in helper threads would be missing from the main thread's CPU
// time.
BENCHMARK(BM_FlattenColdCaches)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_FlattenWarmCaches)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_PlainImageCopy)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CanvasRedrawWarm)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CanvasRedrawCached)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CanvasRedrawCachedCold)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ViewportPlainCopy)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ViewportRedrawWarm)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ViewportRedrawCached)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
// Five fixed iterations without repetitions: the result here is the counters per kind, not the
// total time.
BENCHMARK(BM_CanvasRedrawByKind)->Unit(benchmark::kMillisecond)->Iterations(5);
// Runs all six pairs of side scale and mode, each as a separate case.
BENCHMARK(BM_EffectFirstComputation)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // Must precede the application object, which reads it when choosing a platform plugin. The
    // last argument 0 keeps a value already set by the user.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    // Removes the benchmark options it recognises from argv, after Qt has taken its own.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
