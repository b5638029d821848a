#pragma once
// A large byte buffer for pixel work, asked for in huge pages where the system allows it.
// Fresh memory is paged in on first touch, one fault per 4 KiB page, and those faults can cost
// more than the work done on a screenful; huge pages cut their number by 512. The contents start
// undefined and are not kept when the buffer grows.
#include <cstddef>
#include <cstdint>

class BigBuffer {
public:
    BigBuffer() = default;
    ~BigBuffer() { release(); }
    BigBuffer(const BigBuffer&) = delete;
    BigBuffer& operator=(const BigBuffer&) = delete;
    BigBuffer(BigBuffer&& o) noexcept { swap(o); }
    BigBuffer& operator=(BigBuffer&& o) noexcept
    {
        swap(o);
        return *this;
    }

    // Makes room for at least `bytes`; false (and an empty buffer) when memory is short.
    bool reserve(size_t bytes);
    void release();
    uint8_t* data() const { return data_; }
    size_t capacity() const { return capacity_; }

private:
    void swap(BigBuffer& o) noexcept;
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
};
