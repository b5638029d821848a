#pragma once
// How the QR fuzz target reads its input, shared with the regression test that replays saved
// crash inputs. The first byte picks the layer under test:
//   0  grey picture:  [0][width] then one grey byte per pixel, row after row
//   1  bit picture:   [1][width] then one bit per pixel (1 = black), most significant bit first
//   2  module grid:   [2][version] then one bit per module, the grid handed to ReadQrCodewords
//   3  segment data:  [3][version] then data codewords for DecodeQrSegments
#include "recognition/QrReader.h"
#include "recognition/QrTables.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline void RunQrFuzzInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const int mode = data[0] & 3;
    const uint8_t* body = data + 2;
    const size_t len = size - 2;
    std::string out;
    if (mode == 0 || mode == 1) {
        const int width = data[1] ? data[1] : 256;
        const size_t pixels = mode == 0 ? len : len * 8;
        const int height = int(pixels / size_t(width));
        if (height == 0)
            return;
        std::vector<uint32_t> image(size_t(width) * size_t(height));
        for (size_t i = 0; i < image.size(); ++i) {
            const uint32_t g = mode == 0 ? body[i] : ((body[i / 8] >> (7 - i % 8)) & 1) ? 0 : 255;
            image[i] = 0xFF000000u | g * 0x010101u;
        }
        ReadQr(image.data(), width, height, &out);
    } else if (mode == 2) {
        const int version = 1 + data[1] % 40;
        const int n = QrSizeOf(version);
        std::vector<uint8_t> grid(size_t(n) * size_t(n), 0);
        for (size_t i = 0; i < grid.size() && i / 8 < len; ++i)
            grid[i] = (body[i / 8] >> (7 - i % 8)) & 1;
        std::vector<uint8_t> codewords;
        if (ReadQrCodewords(grid.data(), n, &codewords))
            DecodeQrSegments(codewords.data(), int(codewords.size()), version, &out);
    } else {
        DecodeQrSegments(body, int(len), 1 + data[1] % 40, &out);
    }
}
