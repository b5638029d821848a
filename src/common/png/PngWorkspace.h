#pragma once
// Working memory kept between calls. First-touching fresh memory costs more than encoding a
// screenful, so the large buffers and the compressors of one encode are handed to the next.
#include "common/png/BigBuffer.h"

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace png_detail {

struct Workspace {
    BigBuffer filtered;
    std::unique_ptr<uint8_t[]> scratch[2];
    size_t scratchCap = 0;
    BigBuffer strip; // the second strip's compressed data
    libdeflate_compressor* compressor[2] = {nullptr, nullptr};
    int level = 0;
    // Per filtering thread: libdeflate's fastest level and room for its output, used to try a
    // sample of each band (see PngEncode.cpp), and the bands' choice of coding.
    libdeflate_compressor* sampler[2] = {nullptr, nullptr};
    std::unique_ptr<uint8_t[]> sampleOut[2];
    size_t sampleCap = 0;
    std::unique_ptr<uint8_t[]> literalBand; // per band: 1 when coded as literals only
    size_t bandCap = 0;

    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace();

    // Makes room for a filtered image and two scratch areas of these sizes, for `bands` band
    // choices and two samples of `sampleBytes`, and readies two compressors of this level and the
    // two samplers; false when memory is short.
    bool reserve(size_t filteredBytes, size_t scratchBytes, int wantLevel, size_t bands, size_t sampleBytes);
};

// The kept workspace, or a new empty one when there is none or another call has it.
std::unique_ptr<Workspace> TakeWorkspace();

// Hands a workspace back for the next call; of two, the one with the larger buffers is kept.
void ReturnWorkspace(std::unique_ptr<Workspace> ws);

} // namespace png_detail
