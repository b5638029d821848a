#pragma once
// Memory for large pixel buffers. A buffer of several megabytes gets its own zero-filled mapping
// with transparent huge pages requested: touching fresh memory 4 KiB at a time costs a page fault
// per page, which on virtual machines is most of the time an operation on a 4K picture takes
// (a 33 MB picture: about 200 ms in 4 KiB faults, about 20 ms in 2 MiB ones). Smaller buffers come
// from the ordinary heap, zero-filled as well.
#include "common/png/BigBuffer.h"

#include <cstddef>
#include <cstdint>

class LargeBuffer {
public:
    LargeBuffer() = default;
    // `bytes` zero bytes; check data() for failure.
    explicit LargeBuffer(size_t bytes);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    void release();
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    BigBuffer mapping_;   // the huge-page mapping of a large buffer; empty for heap ones
};

// Spare buffers. Memory touched for the first time is slow (a page fault per page; on a virtual
// machine the host backs each page on its first use as well): a 4K picture's 33 MB cost 60 ms that
// way here, more than decoding it. The program needs large buffers of the same few sizes again and
// again (the screen's, the size of the capture it just opened and of its reduced copy), so after
// such work it keeps one buffer of each recent size ready: faulted in while the program is idle,
// handed to the next LargeBuffer of that size (still zero), and given back after a minute unused.

// Prepares the spares in the background and returns at once. Call on the UI thread when large
// work has just finished (the picture is on the screen).
void WarmSpareBuffers();
// Gives every spare back now and forgets the sizes (also when the minute is up).
void DropSpareBuffers();
// The bytes held in spares at the moment (for tests and the trace).
size_t SpareBufferBytes();
