// The GIF viewer's rules without its window: which files count as animated, the frame delays and
// how long frames play, the window and picture sizes, the bar text, and a decoder that stays
// bounded on hostile files.
#include "common/ImageFiles.h"
#include "gif/GifEncoder.h"
#include "gif/GifPlayback.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "HandMadeGif.h"

using giftest::HandFrame;
using giftest::HandMadeGif;

namespace {

QByteArray Animation(int frames, QSize size = {8, 6})
{
    std::vector<GifFrame> list;
    for (int i = 0; i < frames; ++i)
        list.push_back({Raster(size.width(), size.height(), i % 2 ? 0xFFFF0000u : 0xFF0000FFu)});
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(EncodeGif(buffer, list, std::vector<int32_t>(size_t(frames), 10)).ok());
    return bytes;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

TEST(GifPlayback, IsAnimatedGifOnSmallFiles)
{
    QTemporaryDir dir;
    const QByteArray animated = Animation(3);
    const QByteArray png = EncodePng(Raster(4, 4, 0xFF00FF00u)).value;
    // Cut inside the second frame's picture data: only one whole frame is left.
    const QByteArray twoFrames = HandMadeGif({1, 1}, {{10}, {10}});
    const struct {
        const char* name;
        QByteArray bytes;
        bool animated;
    } cases[] = {
        {"animated.gif", animated, true},
        {"UPPER.GIF", animated, true},
        {"single.gif", Animation(1), false},
        {"picture.gif", png, false},
        {"animated.png", animated, false},
        {"cut.gif", twoFrames.left(twoFrames.size() - 3), false},
        {"cut-header.gif", animated.left(10), false},
        {"hand-made.gif", twoFrames, true},
        {"empty.gif", QByteArray(), false},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(Write(path, c.bytes));
        EXPECT_EQ(IsAnimatedGif(path), c.animated) << c.name;
    }
    EXPECT_FALSE(IsAnimatedGif(dir.filePath(QStringLiteral("missing.gif"))));
    EXPECT_FALSE(IsAnimatedGif(dir.path() + QStringLiteral("/")));
}

TEST(GifPlayback, DelaysFromTheFrameDelayRules)
{
    const struct {
        const char* what;
        std::vector<HandFrame> frames;
        std::vector<int> delaysMs, playedMs;
    } cases[] = {
        {"all zero play at 10 per second", {{0}, {0}, {0}}, {100, 100, 100}, {100, 100, 100}},
        {"one hundredth plays at 20 ms", {{1}, {1}}, {10, 10}, {20, 20}},
        {"no extension at all", {{-1}, {-1}}, {100, 100}, {100, 100}},
        {"an extension is not carried to the next frame", {{5}, {-1}, {250}}, {50, 100, 2500}, {50, 100, 2500}},
        {"two hundredths", {{2}, {3}}, {20, 30}, {20, 30}},
    };
    for (const auto& c : cases) {
        const Result<GifStructure> gif = ScanGif(HandMadeGif({1, 1}, c.frames));
        ASSERT_TRUE(gif.ok()) << c.what << ": " << gif.error.toStdString();
        const std::vector<int> ms = GifDelaysMs(gif.value);
        EXPECT_EQ(ms, c.delaysMs) << c.what;
        std::vector<int> played;
        for (int d : ms)
            played.push_back(GifPlayIntervalMs(d));
        EXPECT_EQ(played, c.playedMs) << c.what;
    }
    // The encoder's own files: ten hundredths each.
    EXPECT_EQ(GifDelaysMs(ScanGif(Animation(2)).value), (std::vector<int>{100, 100}));
}

TEST(GifPlayback, WindowAndPictureSizes)
{
    // A 3000 × 2000 GIF on a 1920 × 1080 work area: f = min(1, (918 − 48 − 24 − 40) / 2000,
    // (1632 − 24) / 3000) = 0.403.
    EXPECT_EQ(GifViewerClientSize({3000, 2000}, {1920, 1080}), QSize(24 + 1209, 24 + 806 + 48));
    // Small pictures are never enlarged; the window keeps room for its buttons.
    EXPECT_EQ(GifViewerClientSize({100, 50}, {1920, 1080}), QSize(620, 24 + 50 + 48));
    EXPECT_EQ(GifViewerClientSize({800, 600}, {1920, 1080}), QSize(824, 24 + 600 + 48));

    const QRect area(12, 12, 400, 300);
    EXPECT_EQ(GifPictureRect({100, 50}, area), QRect(12 + 150, 12 + 125, 100, 50));   // own size, centred
    EXPECT_EQ(GifPictureRect({800, 300}, area), QRect(12, 12 + 75, 400, 150));       // shrunk to fit
    EXPECT_EQ(GifPictureRect({400, 300}, area), area);
}

TEST(GifPlayback, BarText)
{
    const std::vector<int> delays{100, 300, 1000};
    EXPECT_EQ(GifBarText(0, delays), QStringLiteral("Frame 1 of 3  \u2022  0.0 / 1.4 s"));
    EXPECT_EQ(GifBarText(2, delays), QStringLiteral("Frame 3 of 3  \u2022  0.4 / 1.4 s"));
    EXPECT_EQ(GifBarText(0, {100}), QStringLiteral("Frame 1 of 1  \u2022  0.0 / 0.1 s"));
}

TEST(GifPlayback, HostileFilesOpenBoundedOrAreRefused)
{
    // A logical screen beyond the picture limits is refused before anything is decoded.
    EXPECT_FALSE(GifFrameDecoder::open(HandMadeGif({65535, 65535}, {{0}, {0}})).ok());
    // No frame, or none that is whole, is nothing to show.
    EXPECT_FALSE(GifFrameDecoder::open(HandMadeGif({4, 4}, {})).ok());
    EXPECT_FALSE(GifFrameDecoder::open(HandMadeGif({4, 4}, {{0}}).left(40)).ok());
    // A first frame that cannot be decoded: there is no picture to show.
    EXPECT_FALSE(GifFrameDecoder::open(HandMadeGif({1, 1}, {{0, true}, {0}})).ok());
    // More frames than any animation plays are refused from the structure alone.
    EXPECT_FALSE(ScanGif(HandMadeGif({1, 1}, std::vector<HandFrame>(kMaxGifViewerFrames + 1))).ok());

    // A damaged frame in the middle gives no picture (nor do the frames after it, which the
    // reader no longer reaches); going back to the start reads the first one again.
    {
        auto decoder = GifFrameDecoder::open(HandMadeGif({1, 1}, {{0}, {0}, {0, true}, {0}}));
        ASSERT_TRUE(decoder.ok()) << decoder.error.toStdString();
        GifFrameDecoder& d = *decoder.value;
        EXPECT_EQ(d.frameCount(), 4);
        EXPECT_EQ(d.frame(1).pixel(0, 0), 0xFFFFFFFFu);
        EXPECT_TRUE(d.frame(2).isNull());
        EXPECT_TRUE(d.frame(3).isNull());
        EXPECT_TRUE(d.frame(5).isNull());
        EXPECT_EQ(d.frame(0).pixel(0, 0), 0xFFFFFFFFu);
    }

    // Thousands of frames on a sizeable screen: only the frames decoded last are kept, and going
    // back to the start decodes again.
    {
        const int frames = 1400;  // more than the kept bytes hold
        auto decoder = GifFrameDecoder::open(Animation(frames, {160, 120}));
        ASSERT_TRUE(decoder.ok());
        GifFrameDecoder& d = *decoder.value;
        EXPECT_EQ(d.frameCount(), frames);
        EXPECT_EQ(d.frame(frames - 1).pixel(5, 5), 0xFFFF0000u);
        EXPECT_LE(d.keptBytes(), kGifFrameCacheBytes);
        EXPECT_EQ(d.frame(0).pixel(5, 5), 0xFF0000FFu);
        EXPECT_EQ(d.frame(1).pixel(5, 5), 0xFFFF0000u);
    }
}
