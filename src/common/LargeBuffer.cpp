#include "common/LargeBuffer.h"

#include <cstdlib>
#include <utility>

namespace {
// Below this the heap is as fast, and a mapping of its own would waste most of a huge page.
constexpr size_t kMapFrom = size_t(4) << 20;
}

LargeBuffer::LargeBuffer(size_t bytes)
{
    if (bytes == 0)
        return;
    if (bytes < kMapFrom) {
        data_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
        size_ = data_ ? bytes : 0;
        return;
    }
    // A fresh anonymous mapping is zero already.
    if (!mapping_.reserve(bytes))
        return;
    data_ = mapping_.data();
    size_ = bytes;
}

LargeBuffer::~LargeBuffer() { release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapping_(std::move(other.mapping_))
{
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::move(other.mapping_);
    }
    return *this;
}

void LargeBuffer::release()
{
    if (mapping_.data())
        mapping_.release();
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
}
