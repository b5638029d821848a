/*
 * Encodes frames as a GIF89a with one fixed palette, ordered dithering and, after the first frame,
 * only the rectangle that changed. The first frame sets the canvas size; larger later frames are
 * cropped and smaller ones padded with transparency. Encode maps each frame to palette indices,
 * compares them with the picture shown so far, compresses the result with LzwCoder and passes it
 * to Sink, which buffers the writes. SaveGif wraps this in a file that is committed only on
 * success, and InstallGifFileWriter registers the single-picture variant with the image-file code.
 */
#include "gif/GifEncoder.h"

#include "common/ImageFiles.h"
#include "common/SaveFile.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// GIF stores widths and heights in 16-bit fields.
constexpr int kMaxGifSide = 65535;
// Codes 258 to 4095 make at most 3838 entries, so the table stays under half full and a probe
// always reaches a match or an empty slot.
constexpr int kHashSlots = 9001;
// Can't equal a real key: a prefix of at most 4095 shifted by 8 bits, plus a byte, stays below
// 2^20.
constexpr uint32_t kEmptyKey = 0xFFFFFFFFu;
constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstFreeCode = 258;
constexpr int kMaxCode = 4095;
constexpr size_t kFlushBytes = size_t(1) << 20;

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Level 0..top of one channel value, clamped at both ends.
int Level(int value, int top)
{
    if (value <= 0)
        return 0;
    if (value >= 255)
        return top;
    // Adding 127 rounds to the nearest level: 100 of 5 levels gives 627 / 255 = 2. The clamps
    // above also catch dithered values that left the 0 to 255 range.
    return (value * top + 127) / 255;
}

// Per dither position (y mod 4)·4 + (x mod 4) and channel value, that channel's share of the
// palette index, so mapping a pixel costs three lookups and two additions.
struct MapTables {
    // The shares are 42, 6 and 1 times the channel's level. The largest sum is 210 + 36 + 5 = 251,
    // so it fits a byte and leaves the indices from 252 up free.
    uint8_t red[16][256];
    uint8_t green[16][256];
    uint8_t blue[16][256];
    uint8_t grey[256]; // opaque r = g = b: the three exact greys, otherwise the undithered cube entry
};

const MapTables& Tables()
{
    static const MapTables tables = [] {
        MapTables t{};
        for (int m = 0; m < 16; ++m) {
            // The thresholds become -8 to 7, giving offsets of -22 to 19 for red and blue and -18
            // to 16 for green. These stay below half a palette step, so a channel value already on
            // a palette level keeps it at each dither position.
            const int d = kBayer[m / 4][m % 4] - 8;
            const int dRedBlue = d * 51 / 18; // truncated toward zero
            const int dGreen = d * 42 / 18;
            for (int v = 0; v < 256; ++v) {
                t.red[m][v] = uint8_t(42 * Level(v + dRedBlue, 5));
                t.green[m][v] = uint8_t(6 * Level(v + dGreen, 6));
                t.blue[m][v] = uint8_t(Level(v + dRedBlue, 5));
            }
        }
        for (int v = 0; v < 256; ++v)
            t.grey[v] = uint8_t(42 * Level(v, 5) + 6 * Level(v, 6) + Level(v, 5));
        // These replace entries the loop has just written, so they must come after it. The indices
        // match the greys GifPaletteColor returns for 252 to 254.
        t.grey[64] = 252;
        t.grey[128] = 253;
        t.grey[192] = 254;
        return t;
    }();
    return tables;
}

// Maps n source pixels of canvas row y to palette indices.
void MapRow(const uint32_t* src, int n, int y, uint8_t* dst)
{
    const MapTables& t = Tables();
    // Selects the four table rows for this canvas row. For x = 5, y = 6, m is 8 + 1 = 9, the
    // threshold kBayer[2][1].
    const int m0 = (y & 3) * 4;
    for (int x = 0; x < n; ++x) {
        const uint32_t p = src[x];
        // The dither repeats every four columns: flat areas reuse the index four cells back.
        if (x >= 4 && p == src[x - 4]) {
            dst[x] = dst[x - 4];
            continue;
        }
        // The top byte is alpha, so pixels below 128 become transparent and the others are treated
        // as fully opaque.
        if (p < 0x80000000u) {
            dst[x] = kGifTransparentIndex;
            continue;
        }
        const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Greys skip the dither, so neutral areas come out flat rather than speckled.
        if (r == g && g == b) {
            dst[x] = t.grey[r];
        } else {
            const int m = m0 + (x & 3);
            dst[x] = uint8_t(t.red[m][r] + t.green[m][g] + t.blue[m][b]);
        }
    }
}

// Variable-width LZW with minimum code size 8, codes packed least-significant bit first. The
// string table is a fixed open-addressed hash of (prefix code · 256 + byte) keys.
class LzwCoder {
public:
    LzwCoder() : keys_(kHashSlots), codes_(kHashSlots) {}

    // Appends the code bytes of `data` (n ≥ 1) to `out`, unframed.
    void encode(const uint8_t* data, size_t n, std::vector<uint8_t>& out)
    {
        out_ = &out;
        acc_ = 0;
        bits_ = 0;
        // Must precede the clear code, which is written at the starting width of 9 bits.
        reset();
        put(kClearCode);
        uint32_t prefix = data[0];
        for (size_t i = 1; i < n; ++i) {
            const uint32_t c = data[i];
            const uint32_t key = (prefix << 8) | c;
            uint32_t slot = (key * 0x9E3779B1u) % uint32_t(kHashSlots);
            while (keys_[slot] != key && keys_[slot] != kEmptyKey)
                slot = slot + 1 == uint32_t(kHashSlots) ? 0 : slot + 1;
            if (keys_[slot] == key) {
                // The longer string is already known, so nothing is written yet; matching goes on
                // from its code.
                prefix = codes_[slot];
                continue;
            }
            // Writes the longest known string, gives that string plus `c` the next free code, and
            // starts the next string at `c`.
            put(prefix);
            if (next_ > kMaxCode) {
                // The decoder still reads this code at the old width, so it must be written before
                // reset() goes back to 9 bits.
                put(kClearCode);
                reset();
            } else {
                keys_[slot] = key;
                codes_[slot] = uint16_t(next_);
                ++next_;
                // The decoder adds each entry one code later than this side does, so the width
                // grows only after code 512 has been assigned, not 511. At 12 bits it stays put
                // until the table is cleared.
                if (next_ > (1 << width_) && width_ < 12)
                    ++width_;
            }
            prefix = c;
        }
        put(prefix);
        put(kEndCode);
        // Writes the last partial byte; its unused high bits are zero.
        if (bits_ > 0)
            out.push_back(uint8_t(acc_));
    }

private:
    void reset()
    {
        // Only the keys need clearing, because a code is read only after its key has matched.
        std::fill(keys_.begin(), keys_.end(), kEmptyKey);
        width_ = 9;
        next_ = kFirstFreeCode;
    }

    void put(uint32_t code)
    {
        // At most 7 bits are left from the previous call, so with a 12-bit code the accumulator
        // never holds more than 19.
        acc_ |= uint64_t(code) << bits_;
        bits_ += width_;
        while (bits_ >= 8) {
            out_->push_back(uint8_t(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }

    std::vector<uint32_t> keys_;
    std::vector<uint16_t> codes_;
    std::vector<uint8_t>* out_ = nullptr;
    uint64_t acc_ = 0;
    int bits_ = 0;
    int width_ = 9;
    int next_ = kFirstFreeCode;
};

// Buffers the file's bytes and hands them to the device in large pieces, remembering the first
// failed write so nothing after it is attempted.
class Sink {
public:
    explicit Sink(QIODevice& device) : device_(device) { buffer_.reserve(kFlushBytes + 4096); }

    void byte(uint8_t b) { buffer_.push_back(char(b)); }
    void u16(int v)
    {
        // Low byte first, as GIF requires: 640 is written as 80 02 in hex.
        byte(uint8_t(v & 0xFF));
        byte(uint8_t((v >> 8) & 0xFF));
    }
    void bytes(const void* p, size_t n) { buffer_.insert(buffer_.end(), (const char*)p, (const char*)p + n); }

    // Frames code bytes as sub-blocks of at most 255 bytes and a zero-length terminator.
    void subBlocks(const std::vector<uint8_t>& data)
    {
        // 600 bytes become blocks of 255, 255 and 90. After a failed write the terminator is
        // skipped, since the file is already lost.
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            byte(uint8_t(n));
            bytes(data.data() + at, n);
            if (buffer_.size() >= kFlushBytes && !flush())
                return;
        }
        byte(0);
    }

    bool flush()
    {
        if (failed_)
            return false;
        if (!buffer_.empty()) {
            const qint64 n = qint64(buffer_.size());
            // A short write counts as a failure too. The flag is never cleared, so later flushes
            // return false without touching the device.
            if (device_.write(buffer_.data(), n) != n) {
                failed_ = true;
                return false;
            }
            buffer_.clear();
        }
        return true;
    }

    bool failed() const { return failed_; }

private:
    QIODevice& device_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

Status CheckInput(const std::vector<GifFrame>& frames)
{
    if (frames.empty())
        return Status::Fail(QStringLiteral("There are no frames to write."));
    // Only the first frame is checked because it alone sets the canvas; Encode fits the others to
    // it.
    const int w = frames[0].width(), h = frames[0].height();
    if (w <= 0 || h <= 0)
        return Status::Fail(QStringLiteral("The first frame is empty."));
    if (w > kMaxGifSide || h > kMaxGifSide)
        return Status::Fail(QStringLiteral("The picture is too large for a GIF (%1 × %2 pixels; at most %3 each way).")
                                .arg(w)
                                .arg(h)
                                .arg(kMaxGifSide));
    return Status::Ok();
}

Status Encode(QIODevice& device, const std::vector<GifFrame>& frames, const std::vector<int32_t>& delays)
{
    const int cw = frames[0].width(), ch = frames[0].height();
    const size_t cells = size_t(cw) * size_t(ch);

    std::vector<uint8_t> current(cells), previous(cells), rect, codes;
    // A 12-bit code per cell takes 1.5 bytes, so the buffer seldom has to grow. It is reused for
    // each frame.
    codes.reserve(cells + cells / 2 + 64);
    LzwCoder lzw;
    Sink sink(device);

    sink.bytes("GIF89a", 6);
    sink.u16(cw);
    sink.u16(ch);
    // Announces a global colour table of 256 entries, which the loop below must write in full.
    sink.byte(0xF7);
    sink.byte(0);
    sink.byte(0);
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = GifPaletteColor(i);
        sink.byte(uint8_t(c >> 16));
        sink.byte(uint8_t(c >> 8));
        sink.byte(uint8_t(c));
    }
    // The looping extension, with a repeat count of 0 for endless play. The length is given by
    // hand because the data contains zero bytes.
    if (frames.size() > 1) {
        sink.bytes("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01\x00\x00\x00", 19);
    }

    for (size_t f = 0; f < frames.size(); ++f) {
        const GifFrame& frame = frames[f];
        const int fw = std::min(frame.width(), cw), fh = std::min(frame.height(), ch);

        // Map the frame onto the canvas; for later frames, find the rows and columns that differ
        // from the picture shown so far while each row is still warm.
        int minX = cw, maxX = -1, minY = ch, maxY = -1;
        for (int y = 0; y < ch; ++y) {
            uint8_t* cur = current.data() + size_t(y) * size_t(cw);
            int mapped = 0;
            if (y < fh) {
                MapRow(frame.image.row(y), fw, y, cur);
                mapped = fw;
            }
            // Fills the cells to the right of a narrow frame, and whole rows below a short one,
            // with transparency.
            std::memset(cur + mapped, kGifTransparentIndex, size_t(cw - mapped));
            if (f == 0)
                continue;
            const uint8_t* prev = previous.data() + size_t(y) * size_t(cw);
            if (std::memcmp(cur, prev, size_t(cw)) == 0)
                continue;
            int left = 0, right = cw - 1;
            // Neither scan needs a bounds check: the memcmp above has shown that the row has a
            // differing cell.
            while (cur[left] == prev[left])
                ++left;
            while (cur[right] == prev[right])
                --right;
            minX = std::min(minX, left);
            maxX = std::max(maxX, right);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }

        int left = 0, top = 0, rw = cw, rh = ch;
        const uint8_t* data = current.data();
        if (f == 0) {
            previous = current;
        } else if (maxX < 0) {
            // Nothing changed, but a 1 × 1 transparent image is still written so that the frame's
            // delay counts.
            rect.assign(1, uint8_t(kGifTransparentIndex));
            rw = rh = 1;
            data = rect.data();
        } else {
            left = minX;
            top = minY;
            rw = maxX - minX + 1;
            rh = maxY - minY + 1;
            rect.resize(size_t(rw) * size_t(rh));
            uint8_t* out = rect.data();
            for (int y = top; y < top + rh; ++y) {
                const uint8_t* cur = current.data() + size_t(y) * size_t(cw) + left;
                uint8_t* prev = previous.data() + size_t(y) * size_t(cw) + left;
                for (int x = 0; x < rw; ++x) {
                    const uint8_t c = cur[x], p = prev[x];
                    // Unchanged cells are written as transparent, which gives LZW longer runs to
                    // match.
                    out[x] = c == p ? uint8_t(kGifTransparentIndex) : c;
                    // `previous` follows what a viewer sees: a transparent cell leaves the older
                    // colour standing. With 10 shown and a transparent new cell, it stays 10.
                    prev[x] = c == kGifTransparentIndex ? p : c;
                }
                out += rw;
            }
            data = rect.data();
        }

        // Frames beyond the end of `delays` get the default, and the value is then clamped to its
        // 16-bit field.
        const int32_t delay = f < delays.size() ? delays[f] : kGifDefaultDelay;
        // The flags byte 05 marks one index as transparent and leaves each frame in place for the
        // next to draw over. The cropped rectangles depend on both.
        sink.bytes("\x21\xF9\x04\x05", 4);
        sink.u16(std::clamp<int32_t>(delay, 0, 65535));
        sink.byte(kGifTransparentIndex);
        sink.byte(0);
        sink.byte(0x2C);
        sink.u16(left);
        sink.u16(top);
        sink.u16(rw);
        sink.u16(rh);
        sink.byte(0);
        // The LZW minimum code size; it must agree with kClearCode, which is 1 << 8.
        sink.byte(8);
        codes.clear();
        lzw.encode(data, size_t(rw) * size_t(rh), codes);
        sink.subBlocks(codes);
        // The failure is remembered by the sink, so the final flush below also fails and reports
        // it.
        if (!sink.flush())
            break;
    }
    sink.byte(0x3B);
    if (!sink.flush())
        return Status::Fail(device.errorString().isEmpty() ? QStringLiteral("A write failed.") : device.errorString());
    return Status::Ok();
}

} // namespace

uint32_t GifPaletteColor(int index)
{
    int r = 0, g = 0, b = 0;
    // Reverses the sum built in MapTables: 202 gives red level 4, green 5 and blue 4, or (204,
    // 212, 204). Indices outside 0 to 254 come out as opaque black.
    if (index >= 0 && index < 252) {
        r = 51 * (index / 42);
        g = 255 * ((index % 42) / 6) / 6;
        b = 51 * (index % 6);
    } else if (index >= 252 && index <= 254) {
        r = g = b = 64 * (index - 251);
    }
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

Status EncodeGif(QIODevice& out, const std::vector<GifFrame>& frames, const std::vector<int32_t>& delays)
{
    // Encode reads frames[0] without checking, so this has to come first.
    if (Status s = CheckInput(frames); !s)
        return s;
    try {
        return Encode(out, frames, delays);
    } catch (const std::bad_alloc&) {
        return Status::Fail(QStringLiteral("There is not enough memory to encode the GIF."));
    }
}

Status SaveGif(const QString& path, const std::vector<GifFrame>& frames, const std::vector<int32_t>& delays)
{
    // Checked before the file is opened, so unusable input never gets as far as the path.
    if (Status s = CheckInput(frames); !s)
        return s;
    // Devices, folders and pipes are refused, and nothing shows at the path until the last
    // byte is written; the encoder buffers itself, so the file writes straight through.
    AtomicSaveFile file(path);
    if (Status s = file.open(); !s)
        return s;
    if (Status s = EncodeGif(file, frames, delays); !s) {
        // Drops what was written so far; commit() is reached only after a complete encode.
        file.cancel();
        return Status::Fail(QStringLiteral("Couldn't write %1: %2").arg(path, s.error));
    }
    return file.commit();
}

bool WriteGif(const QString& path, const std::vector<GifFrame>& frames, const std::vector<int32_t>& delays)
{
    return SaveGif(path, frames, delays).ok();
}

Status WriteGifFile(const QString& path, const Raster& single)
{
    // With a single frame, Encode leaves out the looping extension.
    return SaveGif(path, {GifFrame{single}}, {0});
}

void InstallGifFileWriter()
{
    SetGifFileWriter(&WriteGifFile);
}
