// The encoder's output, read back block by block with a parser and LZW decoder of the tests' own:
// palette, mapping, differencing, delays, the file layout and the code-table restart.
#include "gif/GifEncoder.h"
#include "gif/GifTestSupport.h"

#include "common/ImageFiles.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace giftest;

namespace {

// Returns the whole file from memory. With an empty delay list the encoder picks the delay itself;
// SingleFrameHasHeaderPaletteAndNoLoop expects 10 hundredths then.
QByteArray Encode(const std::vector<Raster>& rasters, const std::vector<int32_t>& delays)
{
    std::vector<GifFrame> frames;
    for (const Raster& r : rasters)
        frames.push_back(GifFrame{r});
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const Status s = EncodeGif(buffer, frames, delays);
    EXPECT_TRUE(s.ok()) << s.error.toStdString();
    return buffer.data();
}

// Checks every image block against the expected rectangle and indices.
void ExpectImages(const ParsedGif& g, const std::vector<Raster>& frames)
{
    const auto expected = ExpectedImages(frames);
    // Must stop here on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(g.images.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ParsedImage& got = g.images[i];
        const ExpectedImage& want = expected[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        // Zero means no colour table of the image's own and no interlacing, so the indices refer
        // to the global palette and run from top to bottom.
        EXPECT_EQ(got.packed, 0);
        EXPECT_EQ(got.minCodeSize, 8);
        // Compared inside EXPECT_TRUE so that a mismatch does not print the index lists.
        EXPECT_TRUE(got.indices == want.indices);
        ASSERT_TRUE(got.hasControl);
        // Disposal 1 leaves the picture standing. Differencing depends on it: a later frame covers
        // only the changed rectangle and lets the earlier cells show through index 255.
        EXPECT_EQ(got.disposal, 1);
        EXPECT_TRUE(got.transparentFlag);
        EXPECT_EQ(got.transparentIndex, 255);
    }
}

} // namespace

TEST(GifPalette, FixedEntries)
{
    // The first 252 entries are a cube of 6 reds, 7 greens and 6 blues, with index = 42 × red + 6
    // × green + blue. Index 251 is 42 × 5 + 6 × 6 + 5, white. Green steps are 42.5 wide and
    // rounded down, so index 6 holds 42 (0x2A) and index 18 holds 127 (0x7F). Three greys follow,
    // then the transparent entry.
    const struct { int index; uint32_t rgb; } cases[] = {
        {0, 0x000000}, {1, 0x000033}, {5, 0x0000FF}, {6, 0x002A00}, {12, 0x005500}, {18, 0x007F00},
        {36, 0x00FF00}, {42, 0x330000}, {251, 0xFFFFFF}, {252, 0x404040}, {253, 0x808080}, {254, 0xC0C0C0},
        {255, 0x000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GifPaletteColor(c.index), 0xFF000000u | c.rgb) << c.index;
    // Ties the encoder's palette to the tests' own for all 256 entries; the other checks compare
    // colours through PaletteRgb.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(GifPaletteColor(i), 0xFF000000u | PaletteRgb(i)) << i;
}

TEST(GifMapping, GreysAndDitheringFollowTheRules)
{
    // Written-out expectations, so a slip shared by the encoder and the reference model shows.
    const struct { uint32_t argb; int x, y, index; } cases[] = {
        {0xFF404040, 0, 0, 252}, {0xFF808080, 3, 1, 253}, {0xFFC0C0C0, 2, 2, 254},
        {0xFF646464, 0, 0, 98}, {0xFF646464, 1, 1, 98}, {0xFF646464, 3, 3, 98}, // grey 100: never dithered
        {0xFFFFFFFF, 0, 0, 251}, {0xFF000000, 1, 0, 0}, {0xFF3F3F3F, 0, 0, 49}, // 63 is not one of the three
        {0x7FFFFFFF, 0, 0, 255}, {0x80000000, 0, 0, 0}, {0x00404040, 0, 0, 255},
        // (10, 20, 30) at d = -8: 10-22 → 0, 20-18 → 0, 30-22 → 0; at d = +7: 29, 36, 49 → 1, 1, 1
        {0xFF0A141E, 0, 0, 0}, {0xFF0A141E, 0, 3, 49},
        // pure red stays pure red at every position; clamping keeps 255+ at the top level
        {0xFFFF0000, 0, 0, 210}, {0xFFFF0000, 3, 3, 210},
    };
    // Grey 100 shows how to read the indices: its nearest levels are 102, 85 and 102, each level
    // 2, so 42 × 2 + 6 × 2 + 2 = 98. An alpha of 0x7F gives index 255, while 0x80 already counts
    // as opaque.
    for (const auto& c : cases)
        EXPECT_EQ(ReferenceIndex(c.argb, c.x, c.y), c.index) << std::hex << c.argb << " at " << c.x << "," << c.y;

    // Every channel value at every dither position, through the encoder.
    Raster r(256, 16);
    // Each row runs through all 256 values of each channel. Green does so because 7 is odd, so x ×
    // 7 modulo 256 repeats no value within a row.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 256; ++x)
            r.setPixel(x, y, 0xFF000000u | uint32_t(x) << 16 | uint32_t((x * 7 + y * 31) & 255) << 8 |
                                 uint32_t((255 - x + y * 5) & 255));
    // Greys get a picture of their own because they follow separate rules, and the colour ramps
    // above seldom have three equal channels.
    Raster greys(256, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x)
            greys.setPixel(x, y, 0xFF000000u | uint32_t(x) * 0x010101u);
    for (const Raster& frame : {r, greys}) {
        const ParsedGif g = ParseGif(Encode({frame}, {}));
        ASSERT_EQ(g.error, "");
        ASSERT_EQ(g.images.size(), 1u);
        // Indices are compared and not colours, since entries 0 and 255 are both black and a
        // mix-up between them would not show in the colour.
        EXPECT_TRUE(g.images[0].indices == ReferenceCanvas(frame, frame.width(), frame.height()));
    }
}

TEST(GifLayout, SingleFrameHasHeaderPaletteAndNoLoop)
{
    const std::vector<Raster> frames = {FixtureFrames()[0]};
    const QByteArray bytes = Encode(frames, {});
    const ParsedGif g = ParseGif(bytes);
    ASSERT_EQ(g.error, "");
    EXPECT_EQ(g.signature, "GIF89a");
    EXPECT_EQ(g.width, 37);
    EXPECT_EQ(g.height, 23);
    // 0xF7 announces a global colour table, 8 bits per channel, and a table size field of 7, which
    // means 2 to the power 8, or 256 entries.
    EXPECT_EQ(g.packed, 0xF7);
    EXPECT_EQ(g.background, 0);
    EXPECT_EQ(g.aspect, 0);
    ASSERT_EQ(g.palette.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(g.palette[i], PaletteRgb(i)) << i;
    EXPECT_FALSE(g.looping);
    // Searches the raw bytes as well, so the result does not rest on the parser recognising the
    // loop block.
    EXPECT_FALSE(bytes.contains("NETSCAPE"));
    ASSERT_EQ(g.images.size(), 1u);
    EXPECT_EQ(g.images[0].delay, 10);
    EXPECT_TRUE(g.trailer);
    EXPECT_EQ(g.bytesAfterTrailer, 0u);
    ExpectImages(g, frames);
    // The header, the palette and the first image's blocks sit at fixed offsets.
    EXPECT_EQ(bytes.mid(781, 8), QByteArray("\x21\xF9\x04\x05\x0A\x00\xFF\x00", 8));
    // Offset 789 is 6 bytes of signature, 7 of screen descriptor, 768 of palette and 8 of graphic
    // control extension. 0x25 × 0x17 is 37 × 23, and the last byte is the minimum code size. The
    // explicit length is needed because the literal contains zero bytes.
    EXPECT_EQ(bytes.mid(789, 11), QByteArray("\x2C\x00\x00\x00\x00\x25\x00\x17\x00\x00\x08", 11));
}

TEST(GifLayout, AnimationFollowsDifferencingAndDelays)
{
    const std::vector<Raster> frames = FixtureFrames();
    const QByteArray bytes = Encode(frames, kFixtureDelays);
    const ParsedGif g = ParseGif(bytes);
    ASSERT_EQ(g.error, "");
    EXPECT_TRUE(g.looping);
    // A loop count of 0 means repeat for ever.
    EXPECT_EQ(g.loopCount, 0);
    // The 19-byte loop block takes the place, right after the palette, where a single-frame file
    // has its first graphic control extension.
    EXPECT_EQ(bytes.mid(781, 19), QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
    ExpectImages(g, frames);
    ASSERT_EQ(g.images.size(), kFixtureDelaysWritten.size());
    for (size_t i = 0; i < g.images.size(); ++i)
        EXPECT_EQ(g.images[i].delay, kFixtureDelaysWritten[i]) << "frame " << i;

    // The identical frame is a single transparent cell at the origin, still carrying its delay.
    EXPECT_EQ(g.images[1].width, 1);
    EXPECT_EQ(g.images[1].height, 1);
    EXPECT_EQ(g.images[1].indices, std::vector<uint8_t>{255});
    // The patch: the rectangle stays inside it, and cells that kept their index are transparent.
    const ParsedImage& patch = g.images[2];
    // Bounds and not exact values: a changed cell at the patch's edge may map to the index it had
    // before, and the rectangle then shrinks.
    EXPECT_GE(patch.left, 5);
    EXPECT_LE(patch.left + patch.width, 13);
    EXPECT_GE(patch.top, 7);
    EXPECT_LE(patch.top + patch.height, 11);
    EXPECT_NE(std::count(patch.indices.begin(), patch.indices.end(), 255), 0);
}

TEST(GifLzw, CodeTableRestartsInsideOneImage)
{
    const std::vector<Raster> frames = {NoiseFrame(300, 200, 1), NoiseFrame(300, 200, 2)};
    const ParsedGif g = ParseGif(Encode(frames, {}));
    ASSERT_EQ(g.error, "");
    ExpectImages(g, frames);
    // The count includes the clear code that opens the image data, as the uniform images in the
    // next test show with their count of 1. More than 5 therefore means at least five restarts.
    for (const ParsedImage& img : g.images)
        EXPECT_GT(img.clearCodes, 5) << "the table should have filled and restarted several times";
}

TEST(GifLzw, ShortAndUniformImages)
{
    // One cell, a uniform run long enough to pass several code-width steps, and two cells.
    for (const Raster& r : {Raster(1, 1, 0xFF123456), Raster(640, 200, 0xFF336699), Raster(2, 1, 0xFFFFFFFF)}) {
        const ParsedGif g = ParseGif(Encode({r}, {}));
        ASSERT_EQ(g.error, "") << r.width() << "x" << r.height();
        ExpectImages(g, {r});
        // Only the opening clear code: none of these images fills the table.
        EXPECT_EQ(g.images[0].clearCodes, 1);
    }
}

TEST(GifInput, RefusedInputWritesNothing)
{
    const struct { const char* name; std::vector<Raster> frames; } cases[] = {
        {"no frames", {}},
        {"empty first frame", {Raster(), Raster(4, 4, 0xFF000000)}},
        {"too wide", {Raster(65536, 1, 0xFF000000)}},
    };
    // No delays are passed, so the frames alone cause the refusal. The width of 65536 is one more
    // than the 16-bit size fields of a GIF can hold.
    for (const auto& c : cases) {
        std::vector<GifFrame> frames;
        for (const Raster& r : c.frames)
            frames.push_back(GifFrame{r});
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const Status s = EncodeGif(buffer, frames, {});
        EXPECT_FALSE(s.ok()) << c.name;
        EXPECT_FALSE(s.error.isEmpty()) << c.name;
        // Refusal has to come before the first byte; a header already sent to the device could not
        // be taken back.
        EXPECT_TRUE(buffer.data().isEmpty()) << c.name;
    }
    // A later empty frame is simply transparent: the picture so far stays.
    const std::vector<Raster> frames = {Raster(5, 3, 0xFF00FF00), Raster()};
    // The counterpart of the refused case above: only the first frame must have a size, and here
    // it is 5 × 3.
    const ParsedGif g = ParseGif(Encode(frames, {}));
    ASSERT_EQ(g.error, "");
    ExpectImages(g, frames);
}

namespace {

// A device that accepts `budget` bytes and then fails every write.
class FailingDevice : public QIODevice {
public:
    // Opens itself, so a test can hand it to the encoder as soon as it is built.
    explicit FailingDevice(qint64 budget) : budget_(budget) { open(QIODevice::WriteOnly); }
    qint64 accepted = 0;

protected:
    // QIODevice declares this pure virtual, so it has to exist even though the device is only
    // written to.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        // A write that would cross the budget is refused whole and leaves the count alone: with a
        // budget of 800 and 781 bytes taken, a write of 100 fails. Reaching the budget exactly is
        // still accepted.
        if (accepted + len > budget_) {
            // The test looks for this text in the returned status, which shows that the device's
            // own reason reaches the caller.
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        accepted += len;
        return len;
    }

private:
    qint64 budget_;
};

} // namespace

TEST(GifInput, EveryFailedWriteIsReported)
{
    std::vector<GifFrame> frames = {GifFrame{NoiseFrame(1200, 1000, 3)}}; // more than one flush of data
    for (const Raster& r : FixtureFrames())
        frames.push_back(GifFrame{r});
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    ASSERT_TRUE(EncodeGif(whole, frames, {}).ok());
    const qint64 size = whole.data().size();
    // Guards the test's own premise: should the noise ever compress to 1 MiB or less, the file
    // might no longer take more than one flush.
    ASSERT_GT(size, qint64(1) << 20);
    // The budgets fail at different stages: at the first byte, inside the 6-byte signature, right
    // after the loop block (781 + 19 = 800), midway through the data, and on the very last byte,
    // where only the final write can reveal the error.
    for (qint64 budget : {qint64(0), qint64(5), qint64(800), size / 2, size - 1}) {
        FailingDevice device(budget);
        const Status s = EncodeGif(device, frames, {});
        EXPECT_FALSE(s.ok()) << "budget " << budget;
        EXPECT_TRUE(s.error.contains(QStringLiteral("No space"))) << s.error.toStdString();
    }
    // The opposite case: a device with exactly enough room must not produce an error.
    FailingDevice exact(size);
    EXPECT_TRUE(EncodeGif(exact, frames, {}).ok());
}

TEST(GifFiles, StillImageWriterServesSaveImageFile)
{
    // Comes before SaveImageFile, which is meant to use the writer installed here.
    InstallGifFileWriter();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Raster picture = FixtureFrames()[0];
    const QString path = dir.filePath(QStringLiteral("still.gif"));
    const Status s = SaveImageFile(path, picture, 90);
    ASSERT_TRUE(s.ok()) << s.error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ParsedGif g = ParseGif(file.readAll());
    ASSERT_EQ(g.error, "");
    ASSERT_EQ(g.images.size(), 1u);
    // A still picture saved this way carries delay 0, unlike a single frame passed to EncodeGif
    // without delays, which gets 10.
    EXPECT_EQ(g.images[0].delay, 0);
    EXPECT_FALSE(g.looping);

    const Result<Raster> loaded = LoadImageFile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    ASSERT_EQ(loaded.value.width(), picture.width());
    ASSERT_EQ(loaded.value.height(), picture.height());
    int wrong = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // The position matters as well as the colour, because dithering can give the same
            // colour different indices in different cells.
            const int index = ReferenceIndex(picture.pixel(x, y), x, y);
            const uint32_t got = loaded.value.pixel(x, y);
            const bool ok = index == 255 ? (got >> 24) == 0 : got == (0xFF000000u | PaletteRgb(index));
            wrong += !ok;
        }
    EXPECT_EQ(wrong, 0);
    // The saved picture must be the only file listed, so no temporary file may stay beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("still.gif")});
}
