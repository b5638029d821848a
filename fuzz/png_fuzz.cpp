// libFuzzer target for the fast PNG decoder's pixel work. Mutated PNG files rarely get past the
// chunk checksums and the zlib check, so this target takes a small description instead (colour
// type and depth, size, transparency, how the data is split) and the raw filtered rows, and
// builds a sound file of them. Every file either decodes to exactly the pixels the toolkit's
// reader (libpng) gives, both as a whole picture and row by row, or is handed back to the
// general reader (a filter type the format does not have); never a crash or a read out of bounds.
#include "common/ImageFiles.h"
#include "common/png/PngDecode.h"

#include "GuiApp.h"

#include <QBuffer>
#include <QImageReader>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Kind {
    int colorType, depth;
};
constexpr Kind kKinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                           {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

int Channels(int ct) { return ct == 2 ? 3 : ct == 4 ? 2 : ct == 6 ? 4 : 1; }

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* body, size_t n)
{
    Put32(out, uint32_t(n));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body, body + n);
    Put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Reads the description's bytes one by one; zero past the end.
struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
};

[[noreturn]] void Fail(const char* why, int kind, int w, int h)
{
    std::fprintf(stderr, "png_fuzz: %s (colour type %d, %d bits, %d x %d)\n", why, kKinds[kind].colorType,
                 kKinds[kind].depth, w, h);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    StartGuiApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const int kindIndex = in.next() % int(sizeof kKinds / sizeof kKinds[0]);
    const Kind kind = kKinds[kindIndex];
    const int width = in.next() % 64 + 1, height = in.next() % 32 + 1;
    const uint8_t flags = in.next();
    const bool trns = flags & 1;
    const int pieces = (flags >> 1) % 4 + 1;
    const bool shortPalette = flags & 8;

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, uint32_t(width));
    Put32(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {uint8_t(kind.depth), uint8_t(kind.colorType), 0, 0, 0});
    Chunk(file, "IHDR", ihdr.data(), ihdr.size());
    if (kind.colorType == 3) {
        const int entries = shortPalette ? in.next() % (1 << kind.depth) + 1 : 1 << kind.depth;
        std::vector<uint8_t> plte;
        for (int i = 0; i < entries * 3; ++i)
            plte.push_back(in.next());
        Chunk(file, "PLTE", plte.data(), plte.size());
    }
    const size_t trnsAt = file.size();
    std::vector<uint8_t> key; // a 16-bit colour key, checked by hand below
    if (trns) {
        std::vector<uint8_t> t;
        const int n = kind.colorType == 3 ? in.next() % 16 + 1 : kind.colorType == 0 ? 2 : kind.colorType == 2 ? 6 : 0;
        for (int i = 0; i < n; ++i)
            t.push_back(in.next());
        if (!t.empty())
            Chunk(file, "tRNS", t.data(), t.size());
        if (kind.depth == 16 && kind.colorType != 3)
            key = t;
    }
    const size_t trnsEnd = file.size();
    // The rows: a filter byte (any value) and the row's bytes, from what is left of the input.
    const size_t rowBytes = (size_t(width) * size_t(Channels(kind.colorType) * kind.depth) + 7) / 8;
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(uint8_t(in.next() % 6)); // now and then a filter type that does not exist
        for (size_t i = 0; i < rowBytes; ++i)
            raw.push_back(in.next());
    }
    uLongf zlen = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), int(flags >> 4) % 10) != Z_OK)
        return 0;
    z.resize(zlen);
    const size_t piece = (z.size() + size_t(pieces) - 1) / size_t(pieces);
    for (size_t at = 0; at < z.size(); at += piece)
        Chunk(file, "IDAT", z.data() + at, std::min(piece, z.size() - at));
    Chunk(file, "IEND", nullptr, 0);

    std::vector<uint32_t> whole;
    const PngDecodeStatus a = DecodePng(file.data(), file.size(), [&](int w, int h) -> PngTarget {
        whole.assign(size_t(w) * size_t(h), 0u);
        return {reinterpret_cast<uint8_t*>(whole.data()), size_t(w) * 4};
    });
    static PngScratch scratch;
    int next = 0;
    bool sameRows = true;
    const PngDecodeStatus b = DecodePngRows(
        file.data(), file.size(), scratch, [](int, int) { return true; },
        [&](int y, const uint32_t* px) {
            if (y != next++ || y >= height)
                Fail("a row out of order", kindIndex, width, height);
            if (a == PngDecodeStatus::Ok && std::memcmp(px, whole.data() + size_t(y) * size_t(width), size_t(width) * 4))
                sameRows = false;
        });
    if (a != b)
        Fail("the two ways answer differently", kindIndex, width, height);
    if (a == PngDecodeStatus::Ok && (next != height || !sameRows))
        Fail("the rows differ from the whole picture", kindIndex, width, height);

    const QByteArray bytes(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    // The toolkit's reader gives a 16-bit colour key's neighbours partial alpha: for those it
    // reads the file without the key, and the key is applied here to its 16-bit pixels.
    QByteArray forToolkit = bytes;
    if (!key.empty())
        forToolkit.remove(qsizetype(trnsAt), qsizetype(trnsEnd - trnsAt));
    QBuffer buffer;
    buffer.setData(forToolkit);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage expected = reader.read();
    if (!expected.isNull() && !key.empty()) {
        const QImage deep = expected.convertToFormat(QImage::Format_RGBA64);
        expected.convertTo(QImage::Format_ARGB32);
        const auto k = [&key](size_t i) { return uint16_t(key[i] << 8 | key[i + 1]); };
        for (int y = 0; y < deep.height(); ++y)
            for (int x = 0; x < deep.width(); ++x) {
                const QRgba64 p = reinterpret_cast<const QRgba64*>(deep.constScanLine(y))[x];
                const bool keyed = kind.colorType == 0 ? p.red() == k(0)
                                                       : p.red() == k(0) && p.green() == k(2) && p.blue() == k(4);
                if (keyed)
                    reinterpret_cast<uint32_t*>(expected.scanLine(y))[x] &= 0x00FFFFFFu;
            }
    }
    if (a == PngDecodeStatus::Ok && !expected.isNull()) {
        expected.convertTo(QImage::Format_ARGB32);
        if (expected.width() != width || expected.height() != height)
            Fail("the toolkit's picture has another size", kindIndex, width, height);
        // Pixel for pixel; where both are fully transparent the colour is nobody's business
        // (readers differ on it, nothing shows it).
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t e = reinterpret_cast<const uint32_t*>(expected.constScanLine(y))[x];
                const uint32_t g = whole[size_t(y) * size_t(width) + size_t(x)];
                if (e == g || ((e | g) >> 24) == 0)
                    continue;
                if (const char* dump = std::getenv("PNG_FUZZ_DUMP")) // the file, for a closer look
                    if (FILE* f = std::fopen(dump, "wb")) {
                        std::fwrite(file.data(), 1, file.size(), f);
                        std::fclose(f);
                    }
                std::fprintf(stderr, "png_fuzz: at %d,%d the toolkit has %08x, the decoder %08x\n", x, y, e, g);
                Fail("not the toolkit's pixels", kindIndex, width, height);
            }
    }
    // The program's loader answers either way, with a picture or a reason.
    const auto loaded = DecodeImage(bytes);
    if (!loaded.ok() && loaded.error.isEmpty())
        Fail("a failure without a reason", kindIndex, width, height);
    if (a == PngDecodeStatus::Ok && !loaded.ok())
        Fail("the loader refuses what the decoder took", kindIndex, width, height);
    return 0;
}
