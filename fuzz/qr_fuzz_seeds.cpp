// Writes a starting corpus for the QR fuzz target: real symbols as bit pictures (several module
// sizes and versions), as module grids, and their data codewords.
#include "qr_fuzz_input.h"

#include <qrcodegen.hpp>

#include <cstdio>
#include <string>

namespace {

void Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = dir + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Packs one input the way RunQrFuzzInput unpacks it, first bit in the top bit of the third byte.
// The length rounds up: 9 bits take (9 + 7) / 8 = 2 bytes, and bit 8 becomes 0x80 in out[3] with
// the seven bits after it left 0.
std::vector<uint8_t> Bits(uint8_t mode, uint8_t arg, const std::vector<bool>& bits)
{
    std::vector<uint8_t> out{mode, arg};
    out.resize(2 + (bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            out[2 + i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    const char* texts[] = {"1", "HELLO WORLD", "https://example.org/?q=fuzz", "0123456789012345678901234567890"};
    int k = 0;
    for (const char* text : texts)
        for (int version : {1, 2, 7}) {
            // The version is only the smallest allowed. The 27 bytes of the link do not fit
            // version 1 at level LOW, so that request yields version 2; size and header are
            // therefore read back from qr.
            const auto qr = qrcodegen::QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(text),
                                                              qrcodegen::QrCode::Ecc::LOW, version, 40, -1, false);
            const int n = qr.getSize();
            for (int module : {1, 2}) {
                const int side = (n + 4) * module;
                std::vector<bool> bits(size_t(side) * size_t(side), false);
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        // Leaves two light modules on each side. With module 2, x = 3 gives 1 - 2
                        // = -1 (light) and x = 4 gives column 0.
                        const int mx = x / module - 2, my = y / module - 2;
                        bits[size_t(y) * size_t(side) + size_t(x)] = mx >= 0 && my >= 0 && mx < n && my < n && qr.getModule(mx, my);
                    }
                // The width byte holds 1 to 255, and 256 is stored as 0, which the reader turns
                // back into 256.
                if (side <= 256)
                    Write(dir, "pic-" + std::to_string(k++), Bits(1, uint8_t(side % 256), bits));
            }
            std::vector<bool> grid(size_t(n) * size_t(n));
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    grid[size_t(y) * size_t(n) + size_t(x)] = qr.getModule(x, y);
            Write(dir, "grid-" + std::to_string(k++), Bits(2, uint8_t(qr.getVersion() - 1), grid));
            std::vector<uint8_t> codewords;
            // vector<bool> has no plain byte array to point at, so the grid is widened to one byte
            // per module.
            std::vector<uint8_t> modules(grid.begin(), grid.end());
            if (ReadQrCodewords(modules.data(), n, &codewords)) {
                // The reader adds 1 to the second byte, so version 7 is stored as 6.
                codewords.insert(codewords.begin(), {3, uint8_t(qr.getVersion() - 1)});
                Write(dir, "data-" + std::to_string(k++), codewords);
            }
        }
    return 0;
}
