// GIF speed and quality bench, helper program for run_gif_bench.sh.
//
//   gif_bench frames DIR [REPEATS]   draws a 100-frame 1280×720 screen recording (a page that
//                                    scrolls, then a window dragged across it), writes it to
//                                    DIR/frames.bgra as raw BGRA, and encodes it REPEATS times with
//                                    WriteGif into DIR/orvello.gif, printing each run's wall
//                                    and CPU seconds (REPEATS 0: the frames only).
//   gif_bench encode DIR             reads DIR/frames.bgra and writes DIR/orvello.gif with
//                                    WriteGif once: the whole job as the peers do it (read the
//                                    raw frames, encode, write), for timing the process.
//   gif_bench psnr SRC.bgra DEC.rgba W H N
//                                    PSNR in dB over the RGB channels of N frames, the source
//                                    composited onto black, the decoded frames as a decoder gave them.
#include "gif/GifEncoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 100;
// Frames 0 to 50 scroll the page, 9 pixels a frame up to 450; frames 51 to 99 hold it there and
// move the window instead.
constexpr int kToolbar = 84, kScrollPerFrame = 9, kScrollFrames = 50;

// A long document: headings, paragraphs of grey "text", links, a code block and pictures.
QImage DrawPage(int height)
{
    QImage page(kWidth, height, QImage::Format_ARGB32);
    page.fill(0xFFFFFFFF);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont body(QStringLiteral("DejaVu Sans"), 11);
    QFont heading(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
    QFont mono(QStringLiteral("DejaVu Sans Mono"), 10);
    // The fixed seed gives the page the same words and colours on each run, so results stay
    // comparable. rnd takes the upper 16 bits of the state, because the low bits of such a
    // generator repeat quickly, and returns 0 to n - 1; n must be above 0. Adding or removing a
    // call changes the words and colours picked after it.
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    // The 25 entries must match rnd(25) below: a shorter list would be read past its end.
    static const char* words[] = {"capture", "region", "window", "the", "a", "screen", "annotate", "arrow", "of",
                                  "to", "record", "GIF", "frame", "palette", "and", "with", "editor", "shadow",
                                  "text", "blur", "highlight", "upload", "history", "quickly", "settings"};
    int y = 30;
    int section = 0;
    // A section may start near the bottom and run past it, where the painter clips it. At the
    // height of 1190 that DrawFrames asks for, section 1 (picture) takes y from 30 to 734 and
    // section 2 (code block) from 734 to 1196, past the limit of 1150, so the loop ends after two.
    while (y < height - 40) {
        p.setFont(heading);
        p.setPen(QColor(0x20, 0x33, 0x5C));
        p.drawText(QPointF(120, y + 28), QStringLiteral("Section %1: working with captures").arg(++section));
        y += 52;
        const int kind = section % 3;
        if (kind == 1) {
            // A picture: a sunset-like gradient with a few soft shapes.
            QRectF r(120, y, 520, 260);
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, QColor(255, 140, 60));
            g.setColorAt(0.5, QColor(200, 70, 120));
            g.setColorAt(1, QColor(40, 50, 140));
            p.fillRect(r, g);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 230, 120, 200));
            p.drawEllipse(QPointF(r.left() + 380, r.top() + 90), 50, 50);
            p.setBrush(QColor(20, 30, 60, 220));
            QPainterPath hills;
            hills.moveTo(r.bottomLeft());
            // The outline is left open along the bottom edge; filling closes it, and with no pen
            // set the missing edge doesn't show.
            hills.cubicTo(r.left() + 150, r.top() + 150, r.left() + 300, r.top() + 240, r.right(), r.top() + 170);
            hills.lineTo(r.bottomRight());
            p.drawPath(hills);
            y += 280;
        } else if (kind == 2) {
            QRectF r(120, y, 900, 150);
            p.setPen(QColor(0xD0, 0xD7, 0xDE));
            p.setBrush(QColor(0xF6, 0xF8, 0xFA));
            p.drawRoundedRect(r, 6, 6);
            p.setFont(mono);
            for (int line = 0; line < 7; ++line) {
                p.setPen(line % 3 == 0 ? QColor(0xCF, 0x22, 0x2E) : QColor(0x11, 0x63, 0x29));
                p.drawText(QPointF(140, y + 26 + line * 18),
                           QStringLiteral("    status = SaveCapture(path, frame_%1, options); // %2").arg(line).arg(rnd(1000)));
            }
            y += 170;
        }
        p.setFont(body);
        for (int para = 0; para < 3; ++para) {
            for (int line = 0; line < 5 && y < height - 40; ++line) {
                QString text;
                // Whole words are added until the line has at least 110 characters, so it ends
                // between 110 and 119: the longest word has 9 letters, plus its space.
                while (text.size() < 110)
                    text += QString::fromLatin1(words[rnd(25)]) + QLatin1Char(' ');
                p.setPen(rnd(7) == 0 ? QColor(0x09, 0x69, 0xDA) : QColor(0x24, 0x29, 0x2F));
                p.drawText(QPointF(120, y + 16), text);
                y += 22;
            }
            y += 14;
        }
    }
    return page;
}

// Browser-like chrome over the page.
void DrawToolbar(QPainter& p, int frame)
{
    p.fillRect(0, 0, kWidth, kToolbar, QColor(0xDE, 0xE1, 0xE6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRoundedRect(QRectF(16, 8, 220, 32), 8, 8);
    p.drawRoundedRect(QRectF(110, 46, 900, 30), 15, 15);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    p.drawText(QPointF(30, 29), QStringLiteral("Working with captures"));
    // The integer division moves the section number on every 20 frames, from 1 at frame 0 to 5 at
    // frame 99, so the address changes while the rest of the bar stands still.
    p.drawText(QPointF(130, 66), QStringLiteral("https://docs.example.org/guide/captures#section-%1").arg(frame / 20 + 1));
    // A clock that changes every ten frames.
    p.drawText(QPointF(1180, 29), QStringLiteral("10:%1").arg(12 + frame / 10, 2, 10, QLatin1Char('0')));
}

// A dialog window with a soft shadow.
void DrawWindow(QPainter& p, QPointF at)
{
    const QRectF r(at, QSizeF(460, 320));
    // Twelve faint rounded rectangles, the largest first, are shifted 4 right and 6 down. Their
    // alpha of 6 adds up where they overlap: about 2% black at the outer rim, about 25% where all
    // twelve lie on each other. The opaque window body must come after them, or the shadow would
    // darken it.
    for (int i = 12; i > 0; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 6));
        p.drawRoundedRect(r.adjusted(-i + 4, -i + 6, i + 4, i + 6), 10 + i, 10 + i);
    }
    p.setBrush(QColor(0xFA, 0xFA, 0xFA));
    p.setPen(QColor(0xB0, 0xB0, 0xB0));
    p.drawRoundedRect(r, 8, 8);
    QLinearGradient title(r.topLeft(), QPointF(r.left(), r.top() + 36));
    title.setColorAt(0, QColor(0x3A, 0x7B, 0xD5));
    title.setColorAt(1, QColor(0x2A, 0x5F, 0xB0));
    p.setBrush(title);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(r.left(), r.top(), r.width(), 36), 8, 8);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Bold));
    p.drawText(QPointF(r.left() + 14, r.top() + 24), QStringLiteral("Capture settings"));
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int i = 0; i < 7; ++i) {
        p.drawRect(QRectF(r.left() + 20, r.top() + 60 + i * 30, 14, 14));
        p.drawText(QPointF(r.left() + 44, r.top() + 72 + i * 30),
                   QStringLiteral("Option %1: remember the last region and window").arg(i + 1));
    }
    p.setBrush(QColor(0x2A, 0x5F, 0xB0));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(r.right() - 110, r.bottom() - 44, 90, 30), 6, 6);
    p.setPen(Qt::white);
    // The text is centred in the same rectangle as the button drawn above, so the two must be
    // changed together.
    p.drawText(QRectF(r.right() - 110, r.bottom() - 44, 90, 30), Qt::AlignCenter, QStringLiteral("OK"));
}

// Draws the page once and builds each frame from a slice of it, then the toolbar, window and
// pointer in that order, since later items cover earlier ones. Nothing depends on time or outside
// input, only on the frame number.
std::vector<Raster> DrawFrames()
{
    // Height for the deepest scroll with some to spare: 720 + 50 × 9 + 20 = 1190, while the last
    // slice ends at row 450 + 636 = 1086.
    const QImage page = DrawPage(kHeight + kScrollFrames * kScrollPerFrame + 20);
    std::vector<Raster> frames;
    for (int f = 0; f < kFrames; ++f) {
        // The new image holds undefined pixels. The page slice fills rows 84 to 719 and the
        // toolbar rows 0 to 83, so both must cover their full area or leftover memory would end up
        // in the frame.
        QImage img(kWidth, kHeight, QImage::Format_ARGB32);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const int scroll = std::min(f, kScrollFrames) * kScrollPerFrame;
        p.drawImage(QPoint(0, kToolbar), page, QRect(0, scroll, kWidth, kHeight - kToolbar));
        DrawToolbar(p, f);
        // The window rests while the page scrolls, then is dragged down and to the left.
        const int drag = std::max(0, f - kScrollFrames);
        // At frame 99 drag is 49, which puts the window at (161, 396) with its bottom edge at 716,
        // still inside the 720 rows.
        DrawWindow(p, QPointF(700 - drag * 11, 200 + drag * 4));
        // The mouse pointer.
        QPainterPath arrow;
        // Repeats the window's position plus (200, 15), which lies within the 36-pixel title bar;
        // a change to the drag path has to be made in both places.
        const QPointF m(700 - drag * 11 + 200, 200 + drag * 4 + 15); // holding the title bar
        arrow.moveTo(m);
        arrow.lineTo(m + QPointF(0, 18));
        arrow.lineTo(m + QPointF(5, 14));
        arrow.lineTo(m + QPointF(12, 13));
        arrow.closeSubpath();
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::black);
        p.drawPath(arrow);
        p.end();
        frames.push_back(Raster::fromQImage(img));
    }
    return frames;
}

// Saves the raw frames before encoding, so the file is there for the other modes even with no
// repeats. Returns 1 when the file can't be opened or an encode fails, which also ends the
// remaining runs.
int Frames(const QString& dir, int repeats)
{
    const std::vector<Raster> rasters = DrawFrames();
    QFile raw(dir + QStringLiteral("/frames.bgra"));
    if (!raw.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(raw.fileName()));
        return 1;
    }
    for (const Raster& r : rasters)
        raw.write(reinterpret_cast<const char*>(r.pixels()), qint64(r.pixelCount() * 4));
    raw.close();

    // Built once outside the loop, so drawing, saving and this setup stay out of the measured
    // times.
    std::vector<GifFrame> frames;
    for (const Raster& r : rasters)
        frames.push_back(GifFrame{r});
    // One delay per frame, with the same value as in Encode, so both modes give WriteGif the same
    // timing.
    const std::vector<int32_t> delays(frames.size(), 10);
    const QString out = dir + QStringLiteral("/orvello.gif");
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        timespec cpu0{}, cpu1{};
        // The CPU clock is read before the wall timer starts and again after it is read, so the
        // CPU span encloses the wall span. It counts the threads of the whole process and can
        // exceed the wall time.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        t.start();
        if (!WriteGif(out, frames, delays)) {
            std::fprintf(stderr, "WriteGif failed\n");
            return 1;
        }
        const double wall = double(t.nsecsElapsed()) / 1e9;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        // The nanosecond difference may be negative, and the sum still comes out right: from 1.9 s
        // to 2.1 s gives 1 - 0.8 = 0.2.
        const double cpu = double(cpu1.tv_sec - cpu0.tv_sec) + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
        std::printf("%.4f %.4f\n", wall, cpu);
        std::fflush(stdout);
    }
    return 0;
}

int Encode(const QString& dir)
{
    QFile raw(dir + QStringLiteral("/frames.bgra"));
    const qint64 frameBytes = qint64(kWidth) * kHeight * 4;
    // The size must match exactly, 3,686,400 bytes a frame and 368,640,000 in all, so a partial
    // file or one made with other dimensions is refused before any encoding.
    if (!raw.open(QIODevice::ReadOnly) || raw.size() != frameBytes * kFrames) {
        std::fprintf(stderr, "cannot read %d frames from %s\n", kFrames, qPrintable(raw.fileName()));
        return 1;
    }
    std::vector<GifFrame> frames;
    for (int f = 0; f < kFrames; ++f) {
        const QByteArray bytes = raw.read(frameBytes);
        frames.push_back(GifFrame{
            Raster::fromPixels(reinterpret_cast<const uint32_t*>(bytes.constData()), kWidth, kHeight, kWidth * 4)});
    }
    const std::vector<int32_t> delays(frames.size(), 10);
    if (!WriteGif(dir + QStringLiteral("/orvello.gif"), frames, delays)) {
        std::fprintf(stderr, "WriteGif failed\n");
        return 1;
    }
    return 0;
}

// Reads both files one frame at a time, so memory use doesn't grow with n, and prints a single
// number over the whole sequence rather than one per frame.
int Psnr(const char* srcPath, const char* decPath, int w, int h, int n)
{
    QFile src(QString::fromLocal8Bit(srcPath)), dec(QString::fromLocal8Bit(decPath));
    if (!src.open(QIODevice::ReadOnly) || !dec.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read inputs\n");
        return 1;
    }
    // Widening w first makes the whole product 64-bit, so large frames don't overflow int.
    const qint64 frameBytes = qint64(w) * h * 4;
    if (src.size() != frameBytes * n || dec.size() != frameBytes * n) {
        std::fprintf(stderr, "sizes differ: source %lld, decoded %lld, expected %lld\n", (long long)src.size(),
                     (long long)dec.size(), (long long)(frameBytes * n));
        return 1;
    }
    double sum = 0;
    QByteArray a, b;
    for (int f = 0; f < n; ++f) {
        a = src.read(frameBytes);
        b = dec.read(frameBytes);
        const auto* s = reinterpret_cast<const uint8_t*>(a.constData()); // B G R A
        const auto* d = reinterpret_cast<const uint8_t*>(b.constData()); // R G B A
        for (qint64 i = 0; i < qint64(w) * h; ++i, s += 4, d += 4) {
            const int alpha = s[3];
            for (int c = 0; c < 3; ++c) {
                // 2 - c turns the B, G, R order around to match the decoded R, G, B. Scaling by
                // alpha composites onto black and rounds down: 200 at alpha 128 gives 100. The
                // decoded side is treated alike, so a fully transparent pixel counts as black.
                const int sv = s[2 - c] * alpha / 255;
                const int dv = d[c] * d[3] / 255;
                sum += double(sv - dv) * double(sv - dv);
            }
        }
    }
    const double mse = sum / (double(w) * h * 3 * n);
    // Identical frames would divide by zero, so they print as 99. Otherwise a mean squared error
    // of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
    std::printf("%.2f\n", mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
    return 0;
}

} // namespace

// Picks the mode from the first argument and the argument count. The exit code is 0 on success, 1
// when the chosen mode fails and 2 for a wrong call.
int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "frames") == 0) {
        // Must be set before the application object is created, which is when Qt loads its
        // platform plugin; offscreen lets the drawing run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv); // fonts for the drawn text
        // Five runs by default. atoi turns text that isn't a number into 0, which writes the
        // frames without encoding.
        return Frames(QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 5);
    }
    // No application object is created here, so its start-up doesn't count when the process is
    // timed from outside.
    if (argc == 3 && std::strcmp(argv[1], "encode") == 0)
        return Encode(QString::fromLocal8Bit(argv[2]));
    if (argc == 7 && std::strcmp(argv[1], "psnr") == 0)
        return Psnr(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    std::fprintf(stderr, "usage: gif_bench frames DIR [REPEATS] | gif_bench encode DIR | gif_bench psnr SRC.bgra DEC.rgba W H N\n");
    return 2;
}
