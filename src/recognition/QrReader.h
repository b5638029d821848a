#pragma once
// A QR code reader for clean, unskewed codes as they appear on screens: one global threshold,
// finder patterns found by run-length scanning, an affine grid from the three finder centres, and
// a reading accepted only when every Reed–Solomon block checks out exactly (no correction). Plain
// C++ with no Qt, bounded on any input: no unbounded loops, memory proportional to the image.
#include <cstdint>
#include <string>
#include <vector>

// What one ReadQr call did, summed over both polarity passes. The work grows linearly with the
// picture whatever it shows: tests check these counts rather than the time taken.
struct QrReadWork {
    int64_t hits = 0;            // 1:1:3:1:1 runs confirmed across both axes
    int64_t candidates = 0;      // distinct finder candidates the hits were merged into
    int64_t mergeProbes = 0;     // candidates compared while merging hits
    int64_t crossCheckSteps = 0; // pixels visited while confirming runs across the other axis
    int64_t triples = 0;         // candidate triples tried as a symbol's corners
    int64_t samples = 0;         // modules sampled while trying triples
};

// Finds one QR code (model 2, versions 1–40, any right-angle orientation, dark-on-light or
// light-on-dark) in `pixels` (width × height values 0xAARRGGBB, row after row) and stores its
// payload bytes (byte-mode data as stored, usually UTF-8) in `out`. False when none was read.
// `work`, when given, receives what the call did.
bool ReadQr(const uint32_t* pixels, int width, int height, std::string* out, QrReadWork* work = nullptr);

// The lower layers, exposed for tests and fuzzing.

// Reads the format, unmasks and de-interleaves the codewords of a symbol given as size × size
// modules (non-zero = dark), and checks every Reed–Solomon block exactly. On success stores the
// data codewords of all blocks in block order.
bool ReadQrCodewords(const uint8_t* modules, int size, std::vector<uint8_t>* data);
// Decodes the segments of a symbol's data codewords. False when the stream is malformed or
// decodes to nothing.
bool DecodeQrSegments(const uint8_t* data, int len, int version, std::string* out);
