// webcam_bench [REPEATS]: DrawWebcamCircle into 1920×1080 and 3840×2160 frames for the three
// circle sizes, a 640×480 camera picture; beside it QPainter doing the same layers (shadow,
// picture clipped to the disc with smooth scaling, ring; Qt spreads its image drawing over a
// thread pool). Median milliseconds per frame.
#include "media/WebcamOverlay.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Times each run on its own and takes the middle of the sorted times, so a few slow runs hardly
// move the result: 101 runs give element 50, an even count the upper of the two middle ones.
// repeats must be at least 1, or there is no element to return.
template <class F>
double MedianMs(int repeats, F run)
{
    std::vector<double> t;
    for (int i = 0; i < repeats; ++i) {
        const auto a = std::chrono::steady_clock::now();
        run();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void PainterCircle(QImage& frame, const QRect& r, const QImage& cam)
{
    QPainter p(&frame);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x46));
    // Drawn before the clip is set, because the shifted shadow has to show outside the disc.
    p.drawEllipse(r.translated(2, 4));
    // The largest centred square of the picture keeps its proportions: 640×480 gives a side of 480
    // starting at 80, 0.
    const int side = std::min(cam.width(), cam.height());
    QPainterPath clip;
    clip.addEllipse(r);
    p.setClipPath(clip);
    p.drawImage(r, cam, QRect((cam.width() - side) / 2, (cam.height() - side) / 2, side, side));
    // The ring's stroke straddles the disc's edge, so the clip would cut off its outer half.
    p.setClipping(false);
    // The shadow's brush is still set and would tint the picture when the ring is drawn.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, WebcamRingWidth(r.width())));
    p.drawEllipse(r);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plug-in when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, which MedianMs needs.
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 101;
    QImage cam(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < cam.height(); ++y)
        for (int x = 0; x < cam.width(); ++x)
            cam.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 480, (x ^ y) & 0xFF));
    const ConstPixelView picture{reinterpret_cast<const uint32_t*>(cam.constBits()), cam.width(), cam.height(), int(cam.bytesPerLine())};
    std::printf("%-10s %-6s %9s %12s %10s\n", "frame", "size", "diameter", "ours (ms)", "QPainter");
    for (QSize size : {QSize(1920, 1080), QSize(3840, 2160)}) {
        QImage frame(size, QImage::Format_RGB32);
        frame.fill(0xFF406080u);
        // Both views only borrow their image's pixels. The frame is not refilled between runs, so
        // each circle lands on the earlier ones.
        const PixelView target{reinterpret_cast<uint32_t*>(frame.bits()), frame.width(), frame.height(),
                               int(frame.bytesPerLine())};
        for (int camSize : {16, 22, 30}) {
            const QRect r = WebcamRect(size.width(), size.height(), camSize, 0);
            const double ours = MedianMs(repeats, [&] { DrawWebcamCircle(target, r.x(), r.y(), r.width(), picture); });
            const double qt = MedianMs(repeats, [&] { PainterCircle(frame, r, cam); });
            std::printf("%4dx%-5d %-6d %9d %12.3f %10.3f\n", size.width(), size.height(), camSize, r.width(), ours, qt);
        }
    }
    return 0;
}
