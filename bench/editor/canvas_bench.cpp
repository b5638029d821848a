// The canvas under the mouse, timed as a user feels it: from a synthetic mouse-move event during a
// drag to the finished repaint (event handling, painting, copy to the window), on a 3840 × 2160
// document with 200 objects in a 1920 × 1080 canvas, at zoom 1 and at fit. Also the memory that
// 100 undo records of object edits hold, and a freehand pen stroke of 2000 points being drawn.
//
// Run: canvas_bench (uses the offscreen platform unless QT_QPA_PLATFORM is set). With
// QT_QPA_PLATFORM=xcb on an X server (run_canvas_bench.sh starts an Xvfb) each frame is timed
// through the real display path: the repaint's pixels are sent to the server and every frame
// waits until the server has taken them (a round trip, QGuiApplication::sync), which the
// offscreen platform never pays.
#include "BenchDocument.h"
#include "editor/canvas/Canvas.h"
#include "editor/model/Geometry.h"
#include "editor/undo/History.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kMedianTarget = 8.0, kP99Target = 16.0;

struct Figures {
    double median = 0, p99 = 0, worst = 0;
};

Figures summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.median = ms[ms.size() / 2];
    f.p99 = ms[std::min(ms.size() - 1, size_t(std::ceil(ms.size() * 0.99)) - 1)];
    f.worst = ms.back();
    return f;
}

void send(QWidget* w, QEvent::Type type, QPointF device, Qt::MouseButtons buttons)
{
    const QPointF logical = device / w->devicePixelRatioF();
    QMouseEvent e(type, logical, w->mapToGlobal(logical), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Counts the paint events a widget receives: every timed move must have been painted, on every
// platform, or its time means nothing.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

int lastDragPaints = 0;

// Times `moves` mouse moves from `from`, each followed by a synchronous repaint.
std::vector<double> timedDrag(OVCanvas& canvas, QPointF from, int moves, const std::function<QPointF(int)>& step)
{
    std::vector<double> ms;
    PaintCounter counter;
    canvas.installEventFilter(&counter);
    send(&canvas, QEvent::MouseButtonPress, from, Qt::LeftButton);
    canvas.repaint();
    QElapsedTimer t;
    for (int i = 0; i < moves; ++i) {
        t.start();
        send(&canvas, QEvent::MouseMove, from + step(i), Qt::LeftButton);
        // The repaint the move asked for (its area only), as the event loop would do it next.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        // Until the display has the frame (a no-op offscreen).
        QGuiApplication::sync();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    send(&canvas, QEvent::MouseButtonRelease, from + step(moves - 1), Qt::NoButton);
    canvas.removeEventFilter(&counter);
    lastDragPaints = counter.paints;
    return ms;
}

bool report(const char* what, const Figures& f)
{
    const bool ok = f.median <= kMedianTarget && f.p99 <= kP99Target;
    std::printf("%-34s median %6.2f ms   p99 %6.2f ms   worst %6.2f ms   %s   (%d paints)\n", what, f.median, f.p99,
                f.worst, ok ? "ok" : "OVER TARGET", lastDragPaints);
    return ok;
}

// Shows the widget and waits until the window system has exposed it (at once offscreen).
void showExposed(QWidget& w)
{
    w.show();
    QElapsedTimer t;
    t.start();
    while ((!w.windowHandle() || !w.windowHandle()->isExposed()) && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
}

long residentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool ok = true;
    double load[1] = {0};
    if (getloadavg(load, 1) != 1)
        load[0] = -1;
    std::printf("canvas 1920 x 1080, document 3840 x 2160 with 200 objects, 300 moves per drag, platform %s "
                "(load average %.1f on %d cores: figures grow with it)\n",
                qPrintable(QGuiApplication::platformName()), load[0], QThread::idealThreadCount());

    for (const bool fit : {false, true}) {
        auto doc = benchdoc::documentWithObjects();
        ToolState toolState;
        OVCanvas canvas(*doc, toolState);
        canvas.resize(1920, 1080);
        showExposed(canvas);
        // The dragged object: a shape in the middle of the picture.
        Obj shape = toolState.style(Tool::Shape);
        shape.kind = Kind::Shape;
        shape.x1 = 1800; shape.y1 = 1000; shape.x2 = 2100; shape.y2 = 1200;
        doc->objects.push_back(shape);
        toolState.tool = Tool::Move;
        View& v = canvas.view();
        if (fit)
            canvas.fitToWindow();
        else
            v.zoomTo(1.0f, QPointF(960, 540));
        // Centre the shape under the canvas middle at zoom 1.
        if (!fit) {
            v.offsetX = float(960 - 1950 * v.zoom);
            v.offsetY = float(540 - 1100 * v.zoom);
            v.clampView();
        }
        canvas.repaint();   // every picture rendered once, as after opening
        const QPointF start = v.toScreen(QPointF(1950, 1100));
        const auto ms = timedDrag(canvas, start, 300, [](int i) { return QPointF(3 + i % 40, 2 + (i / 40) * 3); });
        ok &= report(fit ? "object drag at fit" : "object drag at 100 %", summarise(ms));
        if (doc->undoStack.size() != 1)
            std::printf("  unexpected: %zu undo records after one drag\n", doc->undoStack.size());
    }

    // Memory of 100 undo records of object edits: each record copies the object list and shares
    // the image.
    {
        auto doc = benchdoc::documentWithObjects();
        const long rssBefore = residentKiB();
        for (int i = 0; i < 100; ++i) {
            pushUndo(*doc);
            move(doc->objects[size_t(i % doc->objects.size())], 1, 1);
        }
        const double mb = historyBytes(*doc) / 1e6;
        const long rssAfter = residentKiB();
        const bool memOk = mb < 5.0;
        ok &= memOk;
        std::printf("%-34s %.2f MB held (resident +%.2f MB), %zu records kept   %s\n", "100 undo records of object edits",
                    mb, (rssAfter - rssBefore) / 1024.0, doc->undoStack.size(), memOk ? "ok" : "OVER TARGET");
    }

    // A freehand pen stroke of 2000 points being drawn at zoom 1.
    {
        auto doc = benchdoc::documentWithObjects();
        ToolState toolState;
        OVCanvas canvas(*doc, toolState);
        canvas.resize(1920, 1080);
        showExposed(canvas);
        canvas.view().zoomTo(1.0f, QPointF(960, 540));
        canvas.setTool(Tool::Pen);
        canvas.repaint();
        const QPointF start(400, 500);
        const auto ms = timedDrag(canvas, start, 2000, [](int i) {
            const double a = i * 0.05;
            return QPointF(i * 0.6, 200 * std::sin(a));
        });
        ok &= report("pen stroke, 2000 points", summarise(ms));
        const Obj& pen = doc->objects.back();
        std::printf("  pen points kept: %zu\n", pen.points.size());
    }
    return ok ? 0 : 1;
}
