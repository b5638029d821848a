#include "common/LargeBuffer.h"

#include <cstdlib>
#include <sys/mman.h>
#include <utility>

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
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
    // One huge page more than asked, so the data can start on a huge-page boundary.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded < bytes)
        return;
    const size_t total = rounded + kHugePage;
    void* m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(m) + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1);
    madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);   // a hint: failure is harmless
    mapping_ = m;
    mappingSize_ = total;
    data_ = reinterpret_cast<uint8_t*>(start);
    size_ = bytes;
}

LargeBuffer::~LargeBuffer() { release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)), mappingSize_(std::exchange(other.mappingSize_, 0))
{
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingSize_ = std::exchange(other.mappingSize_, 0);
    }
    return *this;
}

void LargeBuffer::release()
{
    if (mapping_)
        munmap(mapping_, mappingSize_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    mapping_ = nullptr;
    mappingSize_ = 0;
}
