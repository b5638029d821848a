// Frame sources on a real X server, over shared memory and over plain GetImage: exact pixels in
// buffers that come round again, a frame left alone until its buffer is due, the pointer drawn
// or reported, areas reaching off the screen, and grabbing on a worker thread.
#include "platform/PatternScreen.h"

#include <algorithm>
#include <thread>

namespace {

uint32_t PixelOf(const Frame& f, int x, int y) { return f.pixels[size_t(y) * size_t(f.strideBytes / 4) + size_t(x)]; }

QString DiffFromPattern(const Frame& f, const QRect& area)
{
    if (f.width != area.width() || f.height != area.height())
        return QString("size %1x%2").arg(f.width).arg(f.height);
    return DiffFromPattern([&](int x, int y) { return PixelOf(f, x, y); }, area);
}

// Pixels of the frame that differ from the raster (a still grab of the same area).
int Mismatches(const Frame& f, const Raster& r)
{
    int n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) n += PixelOf(f, x, y) != r.pixel(x, y);
    return n;
}

class FrameSourceX11 : public PatternScreenTest {
protected:
    void SetUp() override
    {
        PatternScreenTest::SetUp();
        ASSERT_TRUE(platform->supports(ScreenFeature::PointerInGrabs)) << "Xvfb has XFixes";
    }

    std::unique_ptr<FrameSource> open(const QRect& area, FrameCursor cursor = FrameCursor::Hidden, int buffers = 2)
    {
        FrameSourceOptions o;
        o.area = area;
        o.cursor = cursor;
        o.buffers = buffers;
        auto r = platform->openFrameSource(o);
        EXPECT_TRUE(r.ok()) << qPrintable(r.error);
        return std::move(r.value);
    }

};

TEST_P(FrameSourceX11, WorkerThreadGetsExactPixelsInBuffersThatComeRound)
{
    const QRect area(kPatternRect.x() + 7, kPatternRect.y() + 3, 53, 37); // an odd width: rows not 16-byte multiples
    auto source = open(area, FrameCursor::Hidden, 3);
    ASSERT_TRUE(source);
    // As a recording uses it: opened here, grabbing on a thread of its own. A frame is only
    // good until its buffer comes round, so it is checked right after its grab.
    constexpr int kFrames = 7;
    Frame frames[kFrames];
    QString diffs[kFrames];
    Status failed;
    std::thread worker([&] {
        for (int i = 0; i < kFrames && failed.ok(); ++i) {
            failed = source->grab(frames[i]);
            diffs[i] = DiffFromPattern(frames[i], area);
        }
    });
    worker.join();
    ASSERT_TRUE(failed.ok()) << qPrintable(failed.error);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(diffs[i], QString());
        EXPECT_EQ(frames[i].index, quint64(i));
        EXPECT_EQ(frames[i].buffer, i % 3);
        EXPECT_EQ(frames[i].strideBytes, area.width() * 4);
        EXPECT_EQ(frames[i].pixels, frames[i % 3].pixels) << "a buffer was not reused";
        EXPECT_FALSE(frames[i].pointerKnown);
        EXPECT_EQ(frames[i].shape, nullptr);
        if (i > 0) EXPECT_GE(frames[i].timeNs, frames[i - 1].timeNs);
    }
    EXPECT_NE(frames[0].pixels, frames[1].pixels);
    EXPECT_NE(frames[1].pixels, frames[2].pixels);
    EXPECT_NE(frames[0].pixels, frames[2].pixels);
}

TEST_P(FrameSourceX11, AFrameStaysAsItWasUntilItsBufferIsDue)
{
    const QRect area = kPatternRect.adjusted(4, 4, -4, -4);
    auto source = open(area);
    ASSERT_TRUE(source);
    Frame first;
    ASSERT_TRUE(source->grab(first).ok());
    ASSERT_EQ(DiffFromPattern(first, area), QString());

    const xcb_window_t cover = plainWindow(area, 0x00336699);

    Frame second, third;
    ASSERT_TRUE(source->grab(second).ok());
    EXPECT_EQ(PixelOf(second, 0, 0), 0xFF336699u);
    EXPECT_EQ(PixelOf(second, area.width() - 1, area.height() - 1), 0xFF336699u);
    EXPECT_EQ(DiffFromPattern(first, area), QString()) << "the next grab wrote over a frame still in use";
    ASSERT_TRUE(source->grab(third).ok());
    EXPECT_EQ(third.pixels, first.pixels);
    EXPECT_EQ(PixelOf(third, 9, 9), 0xFF336699u);
    destroyWindow(cover);
}

TEST_P(FrameSourceX11, WithoutOpaqueTheColoursAreStillExact)
{
    // A video consumer reads colour only and lets the source leave the top byte as it came.
    const QRect area = kPatternRect.adjusted(4, 4, -4, -4);
    FrameSourceOptions o;
    o.area = area;
    o.opaque = false;
    auto r = platform->openFrameSource(o);
    ASSERT_TRUE(r.ok()) << qPrintable(r.error);
    Frame f;
    ASSERT_TRUE(r.value->grab(f).ok());
    EXPECT_EQ(DiffFromPattern([&](int x, int y) { return PixelOf(f, x, y) | 0xFF000000u; }, area), QString());
}

TEST_P(FrameSourceX11, DrawsOrReportsThePointerAsAsked)
{
    const QRect area(400, 300, 120, 100);
    const QPoint at(460, 350);
    const xcb_window_t plain = plainWindowWithPointer(area, 0x0020C040, at);

    auto hidden = open(area, FrameCursor::Hidden);
    auto drawn = open(area, FrameCursor::Drawn);
    auto reported = open(area, FrameCursor::Reported);
    ASSERT_TRUE(hidden && drawn && reported);
    auto plainPixels = [&](const Frame& f) {
        int n = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) n += PixelOf(f, x, y) == 0xFF20C040u;
        return n;
    };
    const int all = area.width() * area.height();

    Frame h, d, r;
    ASSERT_TRUE(hidden->grab(h).ok());
    ASSERT_TRUE(drawn->grab(d).ok());
    ASSERT_TRUE(reported->grab(r).ok());
    EXPECT_EQ(plainPixels(h), all);
    EXPECT_FALSE(h.pointerKnown);

    // Drawn: around the hotspot (the server's default pointer is a cross centred on it).
    QRect changed;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            if (PixelOf(d, x, y) != 0xFF20C040u) changed |= QRect(x, y, 1, 1);
    EXPECT_GT(changed.width() * changed.height(), 10);
    EXPECT_LE((changed.center() - (at - area.topLeft())).manhattanLength(), 4);
    EXPECT_TRUE(d.pointerKnown);
    EXPECT_EQ(d.pointer, at - area.topLeft());
    EXPECT_EQ(d.shape, nullptr);

    // Reported: the pixels stay clean, the position and the picture come alongside.
    EXPECT_EQ(plainPixels(r), all);
    EXPECT_TRUE(r.pointerKnown);
    EXPECT_EQ(r.pointer, at - area.topLeft());
    ASSERT_NE(r.shape, nullptr);
    ASSERT_GT(r.shape->width, 0);
    ASSERT_EQ(r.shape->pixels.size(), size_t(r.shape->width) * size_t(r.shape->height));
    EXPECT_TRUE(QRect(0, 0, r.shape->width, r.shape->height).contains(r.shape->hotspot));
    EXPECT_TRUE(std::any_of(r.shape->pixels.begin(), r.shape->pixels.end(), [](uint32_t p) { return (p >> 24) != 0; }));
    Frame r2;
    ASSERT_TRUE(reported->grab(r2).ok());
    ASSERT_NE(r2.shape, nullptr);
    EXPECT_EQ(r2.shape->serial, r.shape->serial) << "the same picture";
    EXPECT_EQ(r2.shape->pixels, r.shape->pixels);

    // A pointer outside the area is reported where it is and drawn nowhere.
    const QPoint away(area.x() - 30, area.y() + 20);
    client->warpPointer(away.x(), away.y());
    ASSERT_TRUE(drawn->grab(d).ok());
    EXPECT_EQ(plainPixels(d), all);
    EXPECT_EQ(d.pointer, away - area.topLeft());
    destroyWindow(plain);
}

TEST_P(FrameSourceX11, AreaReachingOffTheScreenIsBlackThere)
{
    const QRect screen = platform->virtualScreenRect();
    for (const OffScreenArea& c : OffScreenAreas(screen)) {
        SCOPED_TRACE(c.name);
        const Raster still = platform->grabScreen(c.area, false).value;
        ASSERT_EQ(still.width(), c.area.width());
        auto source = open(c.area, FrameCursor::Hidden, 1);
        ASSERT_TRUE(source);
        // The second frame goes into the same buffer again: the black must be there every time.
        for (int i = 0; i < 2; ++i) {
            Frame f;
            ASSERT_TRUE(source->grab(f).ok());
            EXPECT_EQ(Mismatches(f, still), 0) << "frame " << i;
        }
        int black = 0;
        for (int y = 0; y < c.area.height(); ++y)
            for (int x = 0; x < c.area.width(); ++x)
                black += !screen.contains(c.area.topLeft() + QPoint(x, y)) && still.pixel(x, y) == 0xFF000000u;
        EXPECT_EQ(black, c.area.width() * c.area.height() - (c.area & screen).width() * (c.area & screen).height());
    }
}

ORV_INSTANTIATE_GRAB_PATHS(FrameSourceX11);

} // namespace
