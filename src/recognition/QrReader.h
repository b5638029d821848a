#pragma once
// A QR code reader for codes as screens show them. Plain C++ with no Qt, bounded on any input: no
// unbounded loops, memory proportional to the image. It runs in stages, one file each:
//
//   QrReader     the front: grey levels (pixels with alpha 1–127 count as white), one global
//                threshold (Otsu's), and the stages below run twice on it: dark-on-light (grey
//                <= threshold is dark), then light-on-dark (grey > threshold); then the soft retry.
//   QrFinder     1:1:3:1:1 runs along every row, confirmed across both axes and merged into finder
//                candidates (the 14 with most hits kept); triples of them as a symbol's corners:
//                two sides alike within 15 %, an angle within 9° of a right one, module sizes
//                within 1.5 times of each other.
//   QrGrid       versions within 3 of the one the triple's side suggests, each as an affine grid
//                through the three finder centres; one sample at each module's centre.
//   QrFormat     either copy of the format bits within 3 bits of a format word.
//   QrCodewords  modules unmasked, read into codewords and de-interleaved; every Reed–Solomon block
//                must check out exactly. Errors are never corrected.
//   QrSegments   numeric, alphanumeric, byte (bytes as stored), kanji (each character as '?') and
//                ECI segments.
//   QrSoft       the pictures the soft retry scans (below).
//
// The soft retry is for codes a scaled desktop or a zoomed page resampled smoothly: modules of 1–2
// pixels with grey edges, where one threshold for the whole screen eats thin modules. It runs when
// the passes above read nothing on a picture of at most 2560 × 1600 pixels' worth, and uses no
// global threshold: every pixel is compared with the mean of its surroundings instead. Its finder
// searches stop once the call has spent 16 cross-check steps per pixel of the picture.
//   1. The grey image is compared with the mean of the 13 × 13 pixels around each pixel: darker,
//      lighter, or within 6 grey levels of it. Finder candidates on that (up to 512 per polarity)
//      that lie as an upright symbol's corners, with modules of at most 4 pixels, 10–200 modules
//      apart and timing patterns between them, mark the rows worth scanning below; with none,
//      the retry ends here.
//   2. The grey image is enlarged twice (bilinear) and each half pixel compared the same way with
//      its 25 × 25 surroundings. Finders are searched there on the marked rows only; the
//      dark-on-light pass takes "darker" as dark, the light-on-dark pass "lighter".
//   3. For each triple and version the format is read through the grid of the finder centres,
//      as above. When it matches, the two outer corners are slid along their sides (quarter
//      modules, up to two modules either way) to where the timing patterns read best, then each
//      is moved by a third of a module up or down and left or right (3 × 3 places each): 81 grids.
//      Every grid is sampled three ways: the comparison with the margin (a module within it
//      counts as background), the comparison without it (darker or lighter than its
//      surroundings' mean, however little), and the module's grey level against the middle of the
//      darkest and lightest module centres within two modules.
//   4. Of the first grid sampled the third way, the data modules within a tenth of the nearby
//      contrast of that middle are undecided: the 8 least certain are tried the other way, in
//      every combination (up to 256 readings of that grid).
// Every reading, soft or not, still passes only when every Reed–Solomon block checks out exactly;
// the flips of step 4 only choose among modules the picture leaves open, and a flipped grid reads
// only when all its blocks then check out. All triples of a call, soft retry included, share one
// budget of 2^22 module samples (at most 2^21 more per polarity pass), so pictures full of
// finder-like shapes cost linear work.
#include "recognition/QrImage.h"

#include <cstdint>
#include <string>
#include <vector>

// What one read did, summed over all passes. The work grows linearly with the picture whatever it
// shows: tests check these counts rather than the time taken.
struct QrReadWork {
    int64_t hits = 0;            // 1:1:3:1:1 runs confirmed across both axes
    int64_t candidates = 0;      // distinct finder candidates the hits were merged into
    int64_t mergeProbes = 0;     // candidates compared while merging hits
    int64_t crossCheckSteps = 0; // pixels visited while confirming runs across the other axis
    int64_t triples = 0;         // candidate triples tried as a symbol's corners
    int64_t samples = 0;         // modules sampled while trying triples
};

// Where a read stopped, in the order of the stages: a failed read names the furthest stage any of
// its attempts (triples, versions, grids, both polarities and the soft retry) got to and failed.
enum class QrStop : uint8_t {
    BadInput,   // no pixels, a side under 21 pixels or a stride under the width: nothing was tried
    NoFinder,   // no three finder patterns lie as a symbol's corners
    NoGrid,     // corners, but no version fits them (or the sample budget ran out first)
    Format,     // grids sampled, but neither copy of their format bits is near a format word
    Codewords,  // a format read, but in every such grid some Reed–Solomon block did not check out
    Segments,   // every block checked out, but the data is malformed or decodes to nothing
    None,       // not stopped: the code was read
};

// The stage's name as above ("NoFinder", …), for messages.
const char* QrStopName(QrStop stop);

struct QrReadResult {
    QrStop stoppedAt = QrStop::BadInput;
    std::string payload;  // when read: the payload bytes (byte-mode data as stored, usually UTF-8)
    QrReadWork work;

    bool ok() const { return stoppedAt == QrStop::None; }
    explicit operator bool() const { return ok(); }
};

// Finds one QR code (model 2, versions 1–40, any right-angle orientation, dark-on-light or
// light-on-dark) in `picture`.
QrReadResult ReadQr(const QrPixels& picture);

// The same for pixels with rows back to back (width × height values 0xAARRGGBB): true when a code
// was read, its payload then stored in `out`, which is left alone otherwise. `work`, when given,
// receives what the call did.
bool ReadQr(const uint32_t* pixels, int width, int height, std::string* out, QrReadWork* work = nullptr);

// The lower layers, exposed for tests and fuzzing.

// Reads the format, unmasks and de-interleaves the codewords of a symbol given as size × size
// modules (non-zero = dark), and checks every Reed–Solomon block exactly. On success stores the
// data codewords of all blocks in block order.
bool ReadQrCodewords(const uint8_t* modules, int size, std::vector<uint8_t>* data);
// Decodes the segments of a symbol's data codewords. False when the stream is malformed or
// decodes to nothing.
bool DecodeQrSegments(const uint8_t* data, int len, int version, std::string* out);
