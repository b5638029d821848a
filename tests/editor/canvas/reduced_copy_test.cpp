// The reduced copy a large picture is painted from below 100 %: every pixel the rounded mean of
// its 2 × 2 block (the SSE2 rows and the scalar tail alike), the level chosen for the fitted view,
// and a canvas painted from it that looks like one painted from the full picture.
#include "editor/canvas/Canvas.h"
#include "editor/canvas/ReducedCopy.h"
#include "editor/model/Document.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

Raster Noise(int w, int h, uint32_t seed, uint32_t alpha = 0xFF000000u)
{
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            r.setPixel(x, y, alpha | (seed >> 8));
        }
    return r;
}

uint32_t MeanOf(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t v = 0;
    for (int s = 0; s < 32; s += 8)
        v |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF) + ((c >> s) & 0xFF) + ((d >> s) & 0xFF) + 2) / 4) << s;
    return v;
}

TEST(ReducedCopy, EveryPixelIsTheRoundedMeanOfItsBlock)
{
    // Widths around the four-pixel steps, odd sizes dropping their last row and column.
    for (int w : {1, 2, 3, 7, 8, 9, 10, 17, 33}) {
        for (int h : {1, 2, 3, 5}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            const Raster src = Noise(w, h, uint32_t(w * 31 + h));
            bool opaque = false;
            const QImage half = halvedCopy(src.toQImage(), &opaque);
            if (w < 2 || h < 2) {
                EXPECT_TRUE(half.isNull());
                continue;
            }
            ASSERT_EQ(half.size(), QSize(w / 2, h / 2));
            EXPECT_TRUE(opaque);
            // One pixel that is not quite opaque, wherever it is (the SSE2 part, the scalar tail,
            // the row or column an odd size leaves out), makes the image count as translucent.
            for (const QPoint at : {QPoint(0, 0), QPoint(w - 1, h - 1), QPoint(w / 2, h / 2), QPoint(w - 1, 0), QPoint(0, h - 1)}) {
                Raster dent = src;
                dent.setPixel(at.x(), at.y(), (dent.pixel(at.x(), at.y()) & 0x00FFFFFFu) | 0xFE000000u);
                halvedCopy(dent.toQImage(), &opaque);
                EXPECT_FALSE(opaque) << at.x() << "," << at.y();
            }
            EXPECT_EQ(half.format(), QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x)
                    ASSERT_EQ(reinterpret_cast<const uint32_t*>(half.constScanLine(y))[x],
                              MeanOf(src.pixel(2 * x, 2 * y), src.pixel(2 * x + 1, 2 * y), src.pixel(2 * x, 2 * y + 1),
                                     src.pixel(2 * x + 1, 2 * y + 1)))
                        << x << "," << y;
        }
    }
}

TEST(ReducedCopy, TheSmallestHalvingThatCoversTheFittedPicture)
{
    struct Case {
        QSize image, area, expected;  // expected empty: no copy
    };
    const Case cases[] = {
        {{400, 300}, {100, 100}, {100, 75}},   // fitted 100 × 75: a quarter covers it exactly
        {{400, 300}, {99, 99}, {100, 75}},     // fitted 99 × 74: an eighth would not
        {{400, 300}, {200, 200}, {200, 150}},  // fitted 200 × 150
        {{400, 300}, {250, 250}, {}},          // fitted 250 × 188: a half is too small
        {{400, 300}, {1000, 1000}, {}},        // shown at 100 %
        {{3840, 2160}, {1804, 1014}, {1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height() << " in " << c.area.width()
                                        << "x" << c.area.height());
        const QImage r = reducedCopyFor(Raster(c.image.width(), c.image.height(), 0xFF406080u), c.area);
        EXPECT_EQ(r.isNull() ? QSize() : r.size(), c.expected);
    }
    // Where something shows through, the straight and premultiplied pixels differ: no copy.
    EXPECT_TRUE(reducedCopyFor(Noise(400, 300, 7, 0x80000000u), QSize(100, 100)).isNull());
}

// A screenshot-like picture: flat areas, one-pixel borders, text and a gradient.
Raster DesktopPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(0xFF2E3440u);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0x5E, 0x81, 0xAC));
    g.setColorAt(1, QColor(0xB4, 0x8E, 0xAD));
    p.fillRect(0, 0, w, h / 3, g);
    QFont font;
    font.setPixelSize(13);
    p.setFont(font);
    for (int i = 0; i < 4; ++i) {
        const QRect win(60 + i * 330, 120 + i * 90, 640, 420);
        p.fillRect(win, QColor(0xEC, 0xEF, 0xF4));
        p.fillRect(win.x(), win.y(), win.width(), 28, QColor(0x3B, 0x42, 0x52));
        p.setPen(QColor(0x4C, 0x56, 0x6A));
        p.drawRect(win.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        for (int line = 0; line < 22; ++line)
            p.drawText(win.x() + 12, win.y() + 50 + line * 17, QStringLiteral("int main(int argc, char** argv) { return %1; }").arg(line));
    }
    p.end();
    return Raster::fromQImage(img);
}

TEST(ReducedCopy, CanvasPaintedFromItLooksLikeOnePaintedFromTheFullPicture)
{
    const Raster pic = DesktopPicture(2400, 1400);
    QImage shot[2];
    for (int reduced = 0; reduced < 2; ++reduced) {
        auto doc = newDocument(pic);
        ToolState toolState;
        OVCanvas canvas(*doc, toolState);
        canvas.resize(900, 560);
        canvas.show();
        canvas.fitToWindow();
        ASSERT_LT(canvas.view().zoom, 0.4f);
        if (reduced) {
            const QImage copy = reducedCopyFor(pic, canvas.size());
            ASSERT_EQ(copy.size(), QSize(1200, 700));
            canvas.setReducedCopy(copy, doc->imageVersion);
        }
        shot[reduced] = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The full picture's premultiplied form is never made for the reduced paint.
        EXPECT_EQ(doc->imageBitmap.version != -1, reduced == 0);
    }
    ASSERT_EQ(shot[0].size(), shot[1].size());
    // Two box filters in a row are not one: at glyph edges and one-pixel lines the two paints
    // differ by up to a quarter of the range, evenly spread. A fault (a shifted level, swapped
    // channels, rows left out) moves the mean and the share of large differences far more.
    qint64 sum = 0, large = 0;
    for (int y = 0; y < shot[0].height(); ++y)
        for (int x = 0; x < shot[0].width(); ++x) {
            const QRgb a = shot[0].pixel(x, y), b = shot[1].pixel(x, y);
            const int d[3] = {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))};
            sum += d[0] + d[1] + d[2];
            large += std::max({d[0], d[1], d[2]}) > 32;
        }
    const double pixels = double(shot[0].width()) * shot[0].height();
    EXPECT_LT(double(sum) / (3 * pixels), 1.5) << "mean difference in levels";
    EXPECT_LT(double(large) / pixels, 0.01) << "share of pixels more than 32 levels apart";
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
