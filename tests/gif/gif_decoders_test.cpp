// Files from the encoder, opened by independent decoders (Qt's reader, ffmpeg, ImageMagick): every
// frame a viewer composes must show exactly the palette colours the mapping rules give, with
// cells never drawn left transparent.
#include "gif/GifEncoder.h"
#include "gif/GifTestSupport.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace giftest;

namespace {

// One decoder's result in a form that is the same for each of the three tools. A decoder that
// opens nothing without complaint leaves both members empty, so an empty error alone does not
// prove success; ExpectShows also compares the frame count.
struct Decoded {
    QString error;                         // empty when the decoder ran
    std::vector<std::vector<uint32_t>> frames; // composed canvases, 0xAARRGGBB
};

// Needs no size from the caller, since each QImage carries its own. A failed read keeps the frames
// decoded so far but sets the error, on which ExpectShows stops.
Decoded DecodeWithQt(const QString& path)
{
    Decoded d;
    QImageReader reader(path);
    while (reader.canRead()) {
        QImage image = reader.read();
        if (image.isNull()) {
            d.error = reader.errorString();
            break;
        }
        // Makes each pixel one 32-bit word, 0xAARRGGBB with unmultiplied colour, whatever format
        // the reader chose; the cast below relies on it.
        image = image.convertToFormat(QImage::Format_ARGB32);
        std::vector<uint32_t> px;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            px.insert(px.end(), row, row + image.width());
        }
        d.frames.push_back(std::move(px));
    }
    return d;
}

// Splits raw RGBA bytes into frames of w × h.
Decoded FromRgba(const QByteArray& bytes, int w, int h)
{
    Decoded d;
    // Widened before multiplying so that the product is not computed in int. A 37 × 23 canvas
    // takes 3404 bytes. Both w and h must be above zero, or the remainder below divides by zero.
    const qsizetype frameBytes = qsizetype(w) * h * 4;
    // Empty output needs its own check: 0 is a multiple of any frame size and would pass as zero
    // frames without an error.
    if (bytes.isEmpty() || bytes.size() % frameBytes != 0) {
        d.error = QStringLiteral("unexpected output size %1").arg(bytes.size());
        return d;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    for (qsizetype at = 0; at < bytes.size(); at += frameBytes) {
        std::vector<uint32_t> px(size_t(w) * h);
        for (size_t i = 0; i < px.size(); ++i) {
            const uint8_t* q = p + at + qsizetype(i) * 4;
            // The tools write the bytes R, G, B, A, so 33 66 99 FF becomes 0xFF336699. The casts
            // come before the shifts because an alpha of 255 shifted by 24 does not fit a signed
            // int.
            px[i] = uint32_t(q[3]) << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
        }
        d.frames.push_back(std::move(px));
    }
    return d;
}

Decoded DecodeWithFfmpeg(const QString& path, int w, int h)
{
    bool ok = false;
    QByteArray err;
    // Passthrough keeps one output picture per GIF frame; otherwise ffmpeg may repeat or drop
    // frames to suit a frame rate, and the count would no longer match. The rgba format keeps the
    // transparency that is checked later.
    const QByteArray out = RunTool(QStringLiteral("ffmpeg"),
                                   {"-v", "error", "-nostdin", "-i", path, "-fps_mode", "passthrough", "-f", "rawvideo",
                                    "-pix_fmt", "rgba", "-"},
                                   &ok, &err);
    if (!ok)
        return {QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(err), {}};
    return FromRgba(out, w, h);
}

Decoded DecodeWithMagick(const QString& path, int w, int h)
{
    bool ok = false;
    QByteArray err;
    // Coalescing makes ImageMagick compose each frame onto the full canvas. Without it the output
    // would hold the bare changed rectangles, whose sizes differ, and FromRgba could not split
    // them.
    const QByteArray out = RunTool(ConvertProgram(), {path, "-coalesce", "-depth", "8", "rgba:-"}, &ok, &err);
    if (!ok)
        return {QStringLiteral("convert failed: ") + QString::fromUtf8(err), {}};
    return FromRgba(out, w, h);
}

// Compares what a decoder composed with what the rules say a viewer must show.
void ExpectShows(const Decoded& d, const std::vector<Raster>& frames, const char* decoder)
{
    SCOPED_TRACE(decoder);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    // Worked out from the source frames and not from the file, so a mistake in the file cannot
    // hide itself here.
    const auto expected = ExpectedImages(frames);
    ASSERT_EQ(d.frames.size(), expected.size());
    for (size_t f = 0; f < expected.size(); ++f) {
        ASSERT_EQ(d.frames[f].size(), expected[f].composed.size()) << "frame " << f;
        int wrong = 0;
        size_t firstWrong = 0;
        for (size_t i = 0; i < d.frames[f].size(); ++i) {
            const int index = expected[f].composed[i];
            const uint32_t got = d.frames[f][i];
            // For index 255 only the alpha counts, as the colour beneath a transparent pixel is up
            // to the decoder. Any other index must be fully opaque and match its palette colour
            // exactly.
            const bool ok = index == 255 ? (got >> 24) == 0 : got == (0xFF000000u | PaletteRgb(index));
            // Counts every wrong cell but remembers only the first, so a bad frame gives one
            // message and not one per cell.
            if (!ok && wrong++ == 0)
                firstWrong = i;
        }
        EXPECT_EQ(wrong, 0) << "frame " << f << ", first wrong cell " << firstWrong << " shows " << std::hex
                            << d.frames[f][firstWrong] << " for index " << std::dec
                            << int(expected[f].composed[firstWrong]);
    }
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The path comes
// back even after a failed write, and the decoder then reports its own failure.
QString Write(const QTemporaryDir& dir, const char* name, const std::vector<Raster>& rasters,
              const std::vector<int32_t>& delays)
{
    std::vector<GifFrame> frames;
    for (const Raster& r : rasters)
        frames.push_back(GifFrame{r});
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(WriteGif(path, frames, delays));
    return path;
}

struct Sample {
    const char* name;
    std::vector<Raster> frames;
    std::vector<int32_t> delays;
};

std::vector<Sample> Samples()
{
    return {
        {"single.gif", {FixtureFrames()[0]}, {}},
        {"animation.gif", FixtureFrames(), kFixtureDelays},
        // Noise overflows the code table several times per image; the second frame changes a band.
        {"noise.gif", {NoiseFrame(320, 240, 7), NoiseFrame(320, 240, 7), NoiseFrame(320, 100, 8)}, {4, 4, 4}},
    };
}

} // namespace

TEST(GifDecoders, QtReaderShowsTheExpectedFrames)
{
    QTemporaryDir dir;
    for (const Sample& s : Samples())
        ExpectShows(DecodeWithQt(Write(dir, s.name, s.frames, s.delays)), s.frames, s.name);
}

TEST(GifDecoders, FfmpegShowsTheExpectedFrames)
{
    QTemporaryDir dir;
    // Raw output carries no dimensions, so the canvas size is taken from the first frame. This
    // holds for noise.gif too: its last frame is only 100 rows high, yet the composed picture is
    // still 320 × 240.
    for (const Sample& s : Samples())
        ExpectShows(DecodeWithFfmpeg(Write(dir, s.name, s.frames, s.delays), s.frames[0].width(), s.frames[0].height()),
                    s.frames, s.name);
}

TEST(GifDecoders, ImageMagickShowsTheExpectedFrames)
{
    QTemporaryDir dir;
    for (const Sample& s : Samples())
        ExpectShows(DecodeWithMagick(Write(dir, s.name, s.frames, s.delays), s.frames[0].width(), s.frames[0].height()),
                    s.frames, s.name);
}

TEST(GifDecoders, FfprobeAndImageMagickReadTheDelays)
{
    QTemporaryDir dir;
    const std::vector<Raster> frames = FixtureFrames();
    const QString path = Write(dir, "delays.gif", frames, kFixtureDelays);

    bool ok = false;
    const QByteArray probe = RunTool(QStringLiteral("ffprobe"),
                                     {"-v", "error", "-select_streams", "v", "-show_entries", "packet=duration", "-of",
                                      "csv=p=0", path},
                                     &ok);
    ASSERT_TRUE(ok);
    // Trimmed before splitting, since the final newline would otherwise add an empty entry and
    // break the count below.
    const QList<QByteArray> durations = probe.trimmed().split('\n');
    ASSERT_EQ(size_t(durations.size()), frames.size()) << probe.toStdString();
    // ffmpeg's demuxer counts in hundredths but stretches delays under 2 to its default; compare the rest.
    for (size_t i = 0; i < frames.size(); ++i) {
        if (kFixtureDelaysWritten[i] >= 2) {
            EXPECT_EQ(durations[qsizetype(i)].trimmed().toInt(), kFixtureDelaysWritten[i]) << "frame " << i;
        }
    }

    // ImageMagick gives the delay in hundredths, each followed by a comma, so two delays of 4 read
    // "4,4,". The expected text is built with the same closing comma.
    const QByteArray delays = RunTool(ConvertProgram(), {"-format", "%T,", path, "info:"}, &ok);
    ASSERT_TRUE(ok);
    QByteArray want;
    for (int d : kFixtureDelaysWritten)
        want += QByteArray::number(d) + ',';
    EXPECT_EQ(delays.trimmed(), want);
}
