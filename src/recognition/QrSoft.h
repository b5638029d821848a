#pragma once
// The pictures the QR reader's soft retry works on: the grey image enlarged twice, each pixel
// compared with the mean of its surroundings, and the rows worth scanning there. Internal to the
// reader.
#include "recognition/QrFinder.h"
#include "recognition/QrImage.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qrread {

// Radius, in pixels of the enlargement, of the square whose mean a pixel is compared with, and the
// margin in grey levels within which it counts as neither darker nor lighter. The window, 25 half
// pixels, spans a finder pattern's core and rings for modules up to 2.5 pixels, the sizes the
// retry is for; the picture at its own size is compared within half the radius.
constexpr int kLocalRadius = 12;
constexpr int kLocalMargin = 6;

// Buffers the soft retry reuses from call to call.
struct SoftScratch {
    std::vector<uint8_t> fine;   // the grey image enlarged twice
    std::vector<uint8_t> local;  // an image compared with its surroundings
    std::vector<uint8_t> mean;   // the mean of the enlargement's surroundings, per pixel
    std::array<std::vector<uint8_t>, 2> bands;  // rows of the enlargement worth scanning, per pass

    // Lets go of the memory an unusually large picture took.
    void trim();
};

// Bilinear enlargement by two: output pixel X lies at X / 2 - 1 / 4 in the source, so its
// value is 3/4 of the nearer source pixel and 1/4 of the next one on each axis (edges repeat).
// `fine` receives 2 width × 2 height values, rows back to back.
void EnlargeTwice(QrGrey grey, std::vector<uint8_t>& fine);

// Levels 0 / 128 / 255 for pixels darker than / near / lighter than the mean of the
// (2 r + 1)² pixels around them (edges repeated), with a margin of kLocalMargin grey levels;
// `means`, when given, receives that mean per pixel. Both have rows back to back. Running column
// and row sums: memory of one row.
void CompareWithSurroundings(QrGrey grey, int r, std::vector<uint8_t>& out, std::vector<uint8_t>* means = nullptr);

// Marks, in `band` (2 × image.height entries, one per row of the image enlarged twice), the rows
// around every candidate that could be a corner of an upright symbol with two others: one beside
// it on its row and one on its column, as far apart, all of module sizes alike and at most 4 pixels
// (larger modules read without enlarging), with the two timing patterns between them: lines one
// module short of the finders' inner edges that change colour about once per module. `image` is
// the one the candidates were found on, `dark` the map they were found with. Screens of text make
// a few hundred candidates, and lines of text line them up in rows and columns, but not with
// those lines between them.
void MarkCornerBands(const std::vector<Candidate>& candidates, QrGrey image, const uint8_t* dark,
                     std::vector<uint8_t>& band);

}  // namespace qrread
