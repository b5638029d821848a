// Opens the region overlay over the whole display again and again and reports medians of:
//   first paint  - from the start of opening to the end of the first paint (picture, dimming,
//                  crosshair, magnifier and hint bar drawn into the window's buffer);
//   on screen    - the same plus a round trip to the X server after the buffer was sent;
//   move repaint - one cursor move: the damaged area repainted and sent.
// The first run of the process is reported on its own (cold: the window buffers are new), and
// with --prepare PrepareSelectionWindows() runs before it.
// Usage: orv_overlay_bench [runs] [--prepare]
#include "capture/RegionSelection.h"
#include "platform/ScreenPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename Cond>
bool Spin(Cond cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (t.elapsed() > 20000) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 15;
    auto platform = CreateScreenPlatform();
    const QRect virt = platform->virtualScreenRect();
    auto grab = platform->grabScreen(virt, false);
    if (!grab.ok()) {
        std::fprintf(stderr, "grab failed: %s\n", qPrintable(grab.error));
        return 1;
    }
    const Raster frozen = grab.value;
    const bool prepare = argc > 2 && QByteArray(argv[2]) == "--prepare";
    if (prepare) PrepareSelectionWindows();
    std::vector<double> first, shown, move;
    for (int i = 0; i < runs; ++i) {
        RegionSelection ov(frozen, virt, *platform, RegionOptions{});
        int paints = 0;
        QObject::connect(&ov, &RegionSelection::painted, [&] { ++paints; });
        QElapsedTimer t;
        t.start();
        if (!ov.open()) return 1;
        if (!Spin([&] { return paints > 0; })) return 1;
        platform->sync();
        shown.push_back(t.nsecsElapsed() / 1e6);
        first.push_back(ov.firstPaintNs() / 1e6);
        // Let any further paints of the opening settle, then time one cursor move.
        for (int k = 0; k < 20; ++k) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int before = paints;
        const QPointF at = QPointF(virt.center()) / ov.windows().first()->ratio() + QPointF(i, i);
        QElapsedTimer m;
        m.start();
        ov.mouseMoved(at, 0, Qt::NoModifier);
        if (!Spin([&] { return paints > before; })) return 1;
        platform->sync();
        move.push_back(m.nsecsElapsed() / 1e6);
        ov.keyPressed(Qt::Key_Escape, Qt::NoModifier);
        ov.close();
    }
    std::printf("%dx%d%s: cold first run: first paint %.1f ms, on screen %.1f ms\n", virt.width(), virt.height(),
                prepare ? " (prepared)" : "", first.front(), shown.front());
    first.erase(first.begin());
    shown.erase(shown.begin());
    move.erase(move.begin());
    std::printf("%dx%d, %d later runs: first paint %.1f ms, on screen %.1f ms, move repaint %.2f ms (medians)\n",
                virt.width(), virt.height(), runs - 1, Median(first), Median(shown), Median(move));
    return 0;
}
