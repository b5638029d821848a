/*
 * Recycles buffers and libdeflate compressors from one encode to the next. A caller takes a
 * workspace, calls reserve before using its memory and hands it back. The mutex guards just the
 * one slot g_kept, since a workspace taken out has a single owner. The scratch, sample and band
 * arrays are replaced only when too small, and their old contents are not carried over.
 */
#include "common/png/PngWorkspace.h"

#include <mutex>
#include <new>

namespace png_detail {

namespace {

// One kept workspace: enough for the capture path, which encodes one image at a time.
std::mutex g_poolMutex;
std::unique_ptr<Workspace> g_kept;

} // namespace

Workspace::~Workspace()
{
    for (auto* c : compressor)
        if (c)
            libdeflate_free_compressor(c);
    for (auto* c : sampler)
        if (c)
            libdeflate_free_compressor(c);
}

bool Workspace::reserve(size_t filteredBytes, size_t scratchBytes, int wantLevel, size_t bands, size_t sampleBytes)
{
    for (auto*& c : sampler)
        if (!c)
            c = libdeflate_alloc_compressor(1);
    // Deflate can enlarge incompressible input, so the room is libdeflate's bound rather than
    // sampleBytes.
    const size_t sampleNeed = sampler[0] ? libdeflate_deflate_compress_bound(sampler[0], sampleBytes) : 0;
    if (sampleCap < sampleNeed) {
        sampleOut[0].reset(new (std::nothrow) uint8_t[sampleNeed]);
        sampleOut[1].reset(new (std::nothrow) uint8_t[sampleNeed]);
        // Capacity 0 after a half-failed pair makes the next call allocate both again.
        sampleCap = sampleOut[0] && sampleOut[1] ? sampleNeed : 0;
    }
    if (bandCap < bands) {
        literalBand.reset(new (std::nothrow) uint8_t[bands]);
        bandCap = literalBand ? bands : 0;
    }
    if (!sampler[0] || !sampler[1] || sampleCap < sampleNeed || bandCap < bands)
        return false;
    if (scratchCap < scratchBytes) {
        scratch[0].reset(new (std::nothrow) uint8_t[scratchBytes]);
        scratch[1].reset(new (std::nothrow) uint8_t[scratchBytes]);
        scratchCap = scratch[0] && scratch[1] ? scratchBytes : 0;
    }
    if (level != wantLevel) {
        for (auto*& c : compressor) {
            if (c)
                libdeflate_free_compressor(c);
            c = libdeflate_alloc_compressor(wantLevel);
        }
        // Level 0 marks a failed pair: if 6 was wanted and one allocation failed, the next call
        // for 6 frees the other and retries.
        level = compressor[0] && compressor[1] ? wantLevel : 0;
    }
    return filtered.reserve(filteredBytes) && scratchCap >= scratchBytes && level == wantLevel;
}

std::unique_ptr<Workspace> TakeWorkspace()
{
    std::lock_guard lock(g_poolMutex);
    if (g_kept)
        return std::move(g_kept);
    return std::make_unique<Workspace>();
}

void ReturnWorkspace(std::unique_ptr<Workspace> ws)
{
    std::lock_guard lock(g_poolMutex);
    // On a tie the kept one stays.
    if (!g_kept || g_kept->filtered.capacity() < ws->filtered.capacity())
        g_kept = std::move(ws);
}

} // namespace png_detail
