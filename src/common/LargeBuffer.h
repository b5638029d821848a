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
