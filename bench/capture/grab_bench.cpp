// Times full-screen copies on the display in $DISPLAY: the first grab with and without
// prepareCapture, repeated grabs
// through the reused shared-memory segment and buffer, grabs while the previous one is still held
// (fresh memory every time), the plain GetImage path, and grab + PNG encoding.
//
//   orv_grab_bench [count]        (default 30)
#include "common/ImageFiles.h"
#include "platform/X11ScreenPlatform.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

struct Stats { double median, min; };

Stats Time(int n, const std::function<void()>& body)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        body();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

void Print(const char* what, Stats s, int n) { std::printf("%-34s median %8.2f ms   min %8.2f ms   (n=%d)\n", what, s.median, s.min, n); }

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    auto opened = X11ScreenPlatform::open();
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 1;
    }
    X11ScreenPlatform& p = *opened.value;
    const QRect screen = p.virtualScreenRect();
    std::printf("screen %dx%d, shared memory: %s\n", screen.width(), screen.height(), p.usesSharedMemory() ? "yes" : "no");

    bool failed = false;
    auto grab = [&](X11ScreenPlatform& from) {
        auto g = from.grabScreen(screen, false);
        failed |= !g.ok();
        return g.value;
    };

    Print("first grab, nothing prepared", Time(1, [&] { grab(p); }), 1);
    auto fresh = X11ScreenPlatform::open();
    if (fresh) {
        Print("prepareCapture (at start-up)", Time(1, [&] { fresh.value->prepareCapture(); }), 1);
        Print("first grab after prepareCapture", Time(1, [&] { grab(*fresh.value); }), 1);
        fresh.value.reset();
    }
    Print("grab, reused buffers", Time(n, [&] { grab(p); }), n);
    Print("grab with cursor, reused buffers", Time(n, [&] { p.grabScreen(screen, true); }), n);
    Raster held;
    Print("grab, previous grab still held", Time(n, [&] { held = grab(p); }), n);
    held = Raster();

    auto plain = X11ScreenPlatform::open({}, false);
    if (plain) {
        grab(*plain.value);
        Print("grab over GetImage (no SHM)", Time(std::min(n, 10), [&] { grab(*plain.value); }), std::min(n, 10));
    }

    qsizetype pngBytes = 0;
    const int m = std::min(n, 10);
    Print("grab + PNG encode", Time(m, [&] {
              auto png = EncodePng(grab(p));
              failed |= !png.ok();
              pngBytes = png.value.size();
          }), m);
    std::printf("PNG size %lld bytes\n", static_cast<long long>(pngBytes));
    if (failed) std::fprintf(stderr, "some grabs failed\n");
    return failed ? 1 : 0;
}
