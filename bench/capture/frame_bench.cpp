// Frames per second of a frame source reading a 1920 × 1080 area of the display in $DISPLAY
// (run_capture_bench.sh starts a 1920 × 1080 Xvfb showing a desktop-like picture): the pointer
// left out, drawn in and reported, over shared memory and over plain GetImage, and an area half
// off the screen (put together around the black part). Each iteration is one grab; the fps
// counter is frames per second of wall time, since most of a grab is the X server's work.
#include "platform/X11ScreenPlatform.h"

#include <benchmark/benchmark.h>

namespace {

enum AreaKind { OnScreen = 0, HalfOff = 1 };

void BM_Frames1080p(benchmark::State& state)
{
    const bool shm = state.range(0) != 0;
    const auto cursor = FrameCursor(state.range(1));
    const auto kind = AreaKind(state.range(2));
    auto opened = X11ScreenPlatform::open({}, shm);
    if (!opened) {
        state.SkipWithError(qPrintable(opened.value ? QString() : opened.error));
        return;
    }
    const QRect screen = opened.value->virtualScreenRect();
    if (screen.width() < 1920 || screen.height() < 1080) {
        state.SkipWithError("needs a screen of at least 1920 x 1080");
        return;
    }
    FrameSourceOptions o;
    o.area = kind == OnScreen ? QRect(0, 0, 1920, 1080) : QRect(screen.right() + 1 - 960, 0, 1920, 1080);
    o.cursor = cursor;
    o.buffers = 3;
    auto source = opened.value->openFrameSource(o);
    if (!source) {
        state.SkipWithError(qPrintable(source.error));
        return;
    }
    Frame f;
    // The first frame of each buffer faults its pages in: a recording pays that once at the start.
    for (int i = 0; i < o.buffers; ++i) source.value->grab(f);
    for (auto _ : state) {
        if (!source.value->grab(f).ok()) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(f.pixels[0]);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(shm ? "shm" : "getimage") + " " +
                   (cursor == FrameCursor::Hidden ? "no-pointer" : cursor == FrameCursor::Drawn ? "pointer-drawn" : "pointer-reported") +
                   (kind == HalfOff ? " half-off-screen" : ""));
}

BENCHMARK(BM_Frames1080p)
    ->ArgNames({"shm", "cursor", "halfoff"})
    ->Args({1, int(FrameCursor::Hidden), OnScreen})
    ->Args({1, int(FrameCursor::Drawn), OnScreen})
    ->Args({1, int(FrameCursor::Reported), OnScreen})
    ->Args({1, int(FrameCursor::Drawn), HalfOff})
    ->Args({0, int(FrameCursor::Drawn), OnScreen})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
