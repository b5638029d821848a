/*
 * Index 255 stands for transparent on both sides of the comparison made possible here. On the
 * predicting side, ReferenceIndex picks an index per pixel, ReferenceCanvas applies it to a frame,
 * and ExpectedImages compares successive canvases to get each frame's rectangle, indices and
 * resulting picture. On the reading side, ParseGif walks the blocks of a byte array and hands
 * image data to DecodeLzw, so ParsedImage::indices can be checked against ExpectedImage::indices.
 * The rest supplies input: fixed and noisy frames, delay lists, and a runner for external
 * programs. State passes through arguments and return values, with no globals changed.
 */
#pragma once
// Test-side models of what a GIF file should hold, written apart from the encoder: a per-pixel
// palette mapping straight from the rules, the expected rectangle and composition of every frame,
// and a small GIF block parser with its own LZW decoder.
#include "common/Raster.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace giftest {

// Palette colour of an index, from the table of entries.
inline uint32_t PaletteRgb(int index)
{
    static const int greens[7] = {0, 42, 85, 127, 170, 212, 255};
    if (index < 252) {
        // Undoes index = 42 * r + 6 * g + b. Index 100 gives r = 2, g = 2, b = 4, so the colour is
        // (102, 85, 204). Taking index % 6 directly is enough for blue because 42 is a multiple of
        // 6.
        const int r = index / 42, g = (index % 42) / 6, b = index % 6;
        return uint32_t(51 * r) << 16 | uint32_t(greens[g]) << 8 | uint32_t(51 * b);
    }
    if (index == 252)
        return 0x404040;
    if (index == 253)
        return 0x808080;
    if (index == 254)
        return 0xC0C0C0;
    return 0;
}

// Palette index of one opaque-or-not pixel at canvas cell (x, y), step by step.
inline int ReferenceIndex(uint32_t argb, int x, int y)
{
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int a = int(argb >> 24), r = int((argb >> 16) & 255), g = int((argb >> 8) & 255), b = int(argb & 255);
    // Alpha is cut at 128 before colour is looked at, so the colour bits of a transparent pixel
    // have no effect.
    if (a < 128)
        return 255;
    int rr = r, gg = g, bb = b;
    // Greys skip the dither. Three exact values have palette entries of their own; the others go
    // undithered to the colour cube, so 100 becomes levels 2, 2, 2 and index 98.
    if (r == g && g == b) {
        if (r == 64)
            return 252;
        if (r == 128)
            return 253;
        if (r == 192)
            return 254;
    } else {
        // d runs from -8 to 7. Integer division truncates toward zero, so the red and blue offset
        // spans -22 to 19 and the green one -18 to 16; rewriting the expression in another order
        // could shift results by one.
        const int d = bayer[y % 4][x % 4] - 8;
        rr += d * 51 / 18;
        bb += d * 51 / 18;
        gg += d * 42 / 18;
    }
    // Clamping is needed because the dither can push a channel outside 0..255. Adding 127 rounds
    // to the nearest level: 128 with top 5 gives 767 / 255 = 3.
    auto level = [](int v, int top) { return v <= 0 ? 0 : v >= 255 ? top : (v * top + 127) / 255; };
    return 42 * level(rr, 5) + 6 * level(gg, 6) + level(bb, 5);
}

// Index image of a frame laid on a cw × ch canvas.
inline std::vector<uint8_t> ReferenceCanvas(const Raster& frame, int cw, int ch)
{
    // Starting from 255 leaves the cells a smaller frame does not reach transparent; the loop
    // bounds crop a larger frame to the canvas.
    std::vector<uint8_t> out(size_t(cw) * ch, 255);
    for (int y = 0; y < ch && y < frame.height(); ++y)
        for (int x = 0; x < cw && x < frame.width(); ++x)
            out[size_t(y) * cw + x] = uint8_t(ReferenceIndex(frame.pixel(x, y), x, y));
    return out;
}

struct ExpectedImage {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;  // what the image block carries
    std::vector<uint8_t> composed; // the canvas a viewer shows after it (255 = nothing shown yet)
};

// What each frame must write and show, following the differencing rules cell by cell.
inline std::vector<ExpectedImage> ExpectedImages(const std::vector<Raster>& frames)
{
    std::vector<ExpectedImage> out;
    // The first frame fixes the canvas size, so the list must not be empty.
    const int cw = frames[0].width(), ch = frames[0].height();
    std::vector<uint8_t> shown;
    for (size_t f = 0; f < frames.size(); ++f) {
        const std::vector<uint8_t> cur = ReferenceCanvas(frames[f], cw, ch);
        ExpectedImage e;
        if (f == 0) {
            e = {0, 0, cw, ch, cur, cur};
        } else {
            // The box starts inside out, so the first differing cell sets all four sides, and x1
            // stays -1 when nothing differs.
            int x0 = cw, y0 = ch, x1 = -1, y1 = -1;
            // The comparison is with what is shown, not with the previous frame. A cell that turns
            // transparent over a visible one therefore counts as different and widens the box,
            // although it leaves the composed picture as it was.
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x)
                    if (cur[size_t(y) * cw + x] != shown[size_t(y) * cw + x]) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
            if (x1 < 0) {
                // A frame without differences still yields an image, one transparent pixel at the
                // origin, so the result keeps one entry per input frame.
                e = {0, 0, 1, 1, {255}, shown};
            } else {
                e.left = x0, e.top = y0, e.width = x1 - x0 + 1, e.height = y1 - y0 + 1;
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) {
                        const uint8_t c = cur[size_t(y) * cw + x];
                        // Inside the box, an unchanged cell is written as 255 and lets the earlier
                        // picture show through.
                        e.indices.push_back(c == shown[size_t(y) * cw + x] ? 255 : c);
                    }
                e.composed = shown;
                for (size_t i = 0; i < cur.size(); ++i)
                    if (cur[i] != 255)
                        e.composed[i] = cur[i];
            }
        }
        // Must be copied before e is moved into the list, as the next frame is compared with it.
        shown = e.composed;
        out.push_back(std::move(e));
    }
    return out;
}

struct ParsedImage {
    // In this struct -1 marks a value that was not read, which keeps it apart from a real 0.
    int delay = -1, disposal = -1, transparentIndex = -1;
    bool transparentFlag = false, hasControl = false;
    int left = 0, top = 0, width = 0, height = 0, packed = -1, minCodeSize = -1;
    std::vector<uint8_t> indices;
    int clearCodes = 0; // including the leading one
    bool endCode = false;
};

struct ParsedGif {
    // On an error the other fields keep whatever was read up to that point.
    std::string error; // empty when the file parsed cleanly
    std::string signature;
    int width = 0, height = 0, packed = -1, background = -1, aspect = -1;
    std::vector<uint32_t> palette;
    bool looping = false;
    int loopCount = -1;
    std::vector<ParsedImage> images;
    bool trailer = false;
    size_t bytesAfterTrailer = 0;
};

// Standard GIF LZW decoder.
inline bool DecodeLzw(const std::vector<uint8_t>& data, int minCodeSize, size_t expected, ParsedImage& img)
{
    const int clear = 1 << minCodeSize, end = clear + 1;
    size_t bitPos = 0;
    // Codes are packed from the lowest bit up and may cross byte boundaries. Too few remaining
    // bits returns false, which ends the decoding loop without an end code.
    auto read = [&](int width, int& code) {
        if (bitPos + width > data.size() * 8)
            return false;
        code = 0;
        for (int i = 0; i < width; ++i, ++bitPos)
            code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << i;
        return true;
    };
    std::vector<std::string> table;
    int width = minCodeSize + 1, prev = -1;
    auto resetTable = [&] {
        // The clear and end codes get empty placeholder entries, so table.size() is always the
        // next free code. With a minimum size of 8, those are 256 and 257, and the first new
        // string becomes 258.
        table.assign(size_t(end) + 1, std::string());
        for (int i = 0; i < clear; ++i)
            table[i] = std::string(1, char(i));
        width = minCodeSize + 1;
        prev = -1;
    };
    resetTable();
    int code = 0;
    while (read(width, code)) {
        if (code == clear) {
            ++img.clearCodes;
            resetTable();
            continue;
        }
        if (code == end) {
            img.endCode = true;
            break;
        }
        std::string entry;
        // The first code after a reset has no predecessor: it must be a literal, and it adds
        // nothing to the table.
        if (prev < 0) {
            if (code >= clear)
                return false;
            entry = table[code];
        } else {
            if (code < int(table.size()) && code != clear && code != end)
                entry = table[code];
            else if (code == int(table.size()))
                entry = table[prev] + table[prev][0];
            else
                return false;
            // At 4096 entries the table freezes and decoding goes on with the existing strings
            // until a clear code arrives.
            if (table.size() < 4096)
                table.push_back(table[prev] + entry[0]);
            // Runs after the push, so the next code is read at the new width: reaching 512 entries
            // moves from 9 to 10 bits. Twelve bits is the limit.
            if (int(table.size()) >= (1 << width) && width < 12)
                ++width;
        }
        // Strings hold char, which may be signed; converting back to uint8_t restores values such
        // as 255.
        img.indices.insert(img.indices.end(), entry.begin(), entry.end());
        prev = code;
    }
    // Data that runs out before the end code fails even when the pixel count is right.
    return img.endCode && img.indices.size() == expected;
}

inline ParsedGif ParseGif(const QByteArray& file)
{
    ParsedGif g;
    const auto* p = reinterpret_cast<const uint8_t*>(file.constData());
    const size_t n = size_t(file.size());
    size_t at = 0;
    // u8 and u16 do no bounds check themselves, so a need call covering their bytes has to come
    // first.
    auto need = [&](size_t k) { return at + k <= n; };
    auto u8 = [&] { return int(p[at++]); };
    auto u16 = [&] {
        const int v = p[at] | p[at + 1] << 8;
        at += 2;
        return v;
    };
    auto fail = [&](const char* why) {
        g.error = why;
        return g;
    };
    // Joins the payloads of a chain of length-prefixed blocks up to the zero length that closes
    // it. A null target skips over the data but still checks the chain.
    auto subBlocks = [&](std::vector<uint8_t>* into) {
        for (;;) {
            if (!need(1))
                return false;
            const int len = u8();
            if (len == 0)
                return true;
            if (!need(size_t(len)))
                return false;
            if (into)
                into->insert(into->end(), p + at, p + at + len);
            at += size_t(len);
        }
    };
    // Six signature bytes plus the seven of the screen descriptor. The signature is stored without
    // being checked, leaving that to the caller.
    if (!need(13))
        return fail("short header");
    g.signature.assign(reinterpret_cast<const char*>(p), 6);
    at = 6;
    g.width = u16(), g.height = u16(), g.packed = u8(), g.background = u8(), g.aspect = u8();
    if (g.packed & 0x80) {
        // The low three bits encode the size: 7 gives 2 << 7 = 256 entries, or 768 bytes.
        const int entries = 2 << (g.packed & 7);
        if (!need(size_t(entries) * 3))
            return fail("short palette");
        for (int i = 0; i < entries; ++i, at += 3)
            g.palette.push_back(uint32_t(p[at]) << 16 | uint32_t(p[at + 1]) << 8 | p[at + 2]);
    }
    // Collects the graphic control values until the next image descriptor takes them over.
    // Resetting it there keeps one image's delay and transparency from leaking into the next.
    ParsedImage pending;
    while (need(1)) {
        const int block = u8();
        if (block == 0x3B) {
            g.trailer = true;
            g.bytesAfterTrailer = n - at;
            return g;
        }
        if (block == 0x21) {
            if (!need(1))
                return fail("short extension");
            const int label = u8();
            if (label == 0xF9) {
                if (!need(6) || p[at] != 4)
                    return fail("bad graphic control");
                ++at;
                const int packed = u8();
                pending.hasControl = true;
                pending.disposal = (packed >> 2) & 7;
                pending.transparentFlag = packed & 1;
                pending.delay = u16();
                pending.transparentIndex = u8();
                if (u8() != 0)
                    return fail("graphic control not terminated");
            } else if (label == 0xFF) {
                if (!need(12) || p[at] != 11)
                    return fail("bad application extension");
                const std::string app(reinterpret_cast<const char*>(p + at + 1), 11);
                at += 12;
                std::vector<uint8_t> data;
                if (!subBlocks(&data))
                    return fail("bad application data");
                // Only a three-byte payload starting with 1 counts as a loop setting; the count
                // follows low byte first, and 0 means repeat forever. Other application blocks are
                // passed over.
                if (app == "NETSCAPE2.0" && data.size() == 3 && data[0] == 1) {
                    g.looping = true;
                    g.loopCount = data[1] | data[2] << 8;
                }
            } else if (!subBlocks(nullptr)) {
                return fail("bad extension");
            }
            continue;
        }
        if (block != 0x2C)
            return fail("unknown block");
        // Nine descriptor bytes plus the LZW minimum code size.
        if (!need(10))
            return fail("short image descriptor");
        ParsedImage img = pending;
        pending = ParsedImage();
        img.left = u16(), img.top = u16(), img.width = u16(), img.height = u16(), img.packed = u8();
        img.minCodeSize = u8();
        std::vector<uint8_t> data;
        if (!subBlocks(&data))
            return fail("bad image data");
        if (!DecodeLzw(data, img.minCodeSize, size_t(img.width) * img.height, img))
            return fail("LZW data does not decode to the image size");
        g.images.push_back(std::move(img));
    }
    return fail("no trailer");
}

// Runs a program and returns its standard output; `ok` tells whether it started and exited 0.
inline QByteArray RunTool(const QString& program, const QStringList& args, bool* ok, QByteArray* errors = nullptr)
{
    QProcess proc;
    proc.start(program, args);
    bool good = proc.waitForStarted(30000);
    QByteArray out;
    if (good) {
        // A program that reads standard input gets end of file at once instead of waiting until
        // the timeout.
        proc.closeWriteChannel();
        good = proc.waitForFinished(120000);
        out = proc.readAllStandardOutput();
        if (errors)
            *errors = proc.readAllStandardError();
        // Exit status and code are consulted only if the program finished in time; output
        // collected before a timeout is still returned.
        good = good && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    }
    if (ok)
        *ok = good;
    return out;
}

// ImageMagick's own convert (a wrapper of the same name earlier in PATH may alter pictures).
inline QString ConvertProgram()
{
    for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
        if (QFile::exists(QString::fromLatin1(p)))
            return QString::fromLatin1(p);
    // Gives an empty string when no such program is found.
    return QStandardPaths::findExecutable(QStringLiteral("convert"));
}

// A small animation that walks the differencing rules: a picture with greys, half-transparent
// edges and a transparent hole; the same picture again; a small change; a smaller frame; a larger
// frame; a fully transparent frame; a frame of greys. Odd sizes put every dither position at
// the edges.
inline std::vector<Raster> FixtureFrames()
{
    const int w = 37, h = 23;
    Raster base(w, h);
    const int greys[] = {0, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 100, 200, 17};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t a = 255, r = (x * 7) & 255, g = (y * 11) & 255, b = (x * y * 3) & 255;
            if (y == 0)
                r = g = b = uint32_t(greys[x % 14]);
            // The right edge alternates between 127 and 128, the two alpha values on either side
            // of the transparency cut.
            if (x == w - 1)
                a = y % 2 ? 128 : 127;
            if (x >= 30 && x <= 33 && y >= 15 && y <= 19)
                a = 0;
            base.setPixel(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    Raster same = Raster::fromPixels(base.pixels(), w, h, w * 4);
    Raster patched = Raster::fromPixels(base.pixels(), w, h, w * 4);
    // Adds 3 to red across 8 × 4 cells. Red there is 35 to 84, so nothing carries into alpha. Only
    // four cells change their palette index, (8, 7), (6, 8), (5, 9) and (6, 10), so the expected
    // rectangle is 4 × 4 at (5, 7).
    for (int y = 7; y <= 10; ++y)
        for (int x = 5; x <= 12; ++x)
            patched.setPixel(x, y, base.pixel(x, y) + 0x030000);
    Raster smaller(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            smaller.setPixel(x, y, 0xFF000000u | uint32_t(255 - x * 9) << 16 | uint32_t(y * 20) << 8 | 0x40);
    Raster larger(50, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x)
            larger.setPixel(x, y, 0xFF000000u | uint32_t(x * 5) << 16 | uint32_t(255 - y * 8) << 8 | uint32_t(x * y & 255));
    Raster clear(w, h, 0x00FFFFFF);
    Raster grey(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Every third column holds an exact multiple of 64, hitting the special grey entries;
            // the others add up to 63. At (9, 5) v is 128, at (10, 5) it is 128 + 15 = 143. The
            // maximum of 255 keeps the multiplication below from carrying between channels.
            const uint32_t v = (x * 7 + y * 13) % 256 / 64 * 64 + (x % 3 == 0 ? 0 : uint32_t(x + y) % 64);
            grey.setPixel(x, y, 0xFF000000u | v * 0x010101u);
        }
    return {base, same, patched, smaller, larger, clear, grey};
}
inline const std::vector<int32_t> kFixtureDelays = {5, -3, 0, 70000};
// One value per fixture frame: -3 is raised to 0, 70000 is cut to the 16-bit maximum, and the
// three frames without a given delay get 10.
inline const std::vector<int> kFixtureDelaysWritten = {5, 0, 0, 65535, 10, 10, 10};

// Opaque random colours: nearly every pixel starts a new string, so the code table fills and
// restarts many times within one image.
inline Raster NoiseFrame(int w, int h, uint32_t seed)
{
    Raster r(w, h);
    uint32_t s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned overflow wraps by definition, so a given seed reproduces the same picture
            // everywhere. Shifting by 8 drops the least random low bits and leaves 24 bits of
            // colour, clear of the alpha byte.
            s = s * 1664525u + 1013904223u;
            r.setPixel(x, y, 0xFF000000u | (s >> 8));
        }
    return r;
}

} // namespace giftest
