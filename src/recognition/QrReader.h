#pragma once
// A QR code reader for clean, unskewed codes as they appear on screens: one global threshold,
// finder patterns found by run-length scanning, an affine grid from the three finder centres, and
// a reading accepted only when every Reed–Solomon block checks out exactly (no correction). Plain
// C++ with no Qt, bounded on any input: no unbounded loops, memory proportional to the image.
#include <cstdint>
#include <string>
#include <vector>

// Finds one QR code (model 2, versions 1–40, any right-angle orientation, dark-on-light or
// light-on-dark) in `pixels` (width × height values 0xAARRGGBB, row after row) and stores its
// payload bytes (byte-mode data as stored, usually UTF-8) in `out`. False when none was read.
bool ReadQr(const uint32_t* pixels, int width, int height, std::string* out);

// The lower layers, exposed for tests and fuzzing.

// Reads the format, unmasks and de-interleaves the codewords of a symbol given as size × size
// modules (non-zero = dark), and checks every Reed–Solomon block exactly. On success stores the
// data codewords of all blocks in block order.
bool ReadQrCodewords(const uint8_t* modules, int size, std::vector<uint8_t>* data);
// Decodes the segments of a symbol's data codewords. False when the stream is malformed or
// decodes to nothing.
bool DecodeQrSegments(const uint8_t* data, int len, int version, std::string* out);
