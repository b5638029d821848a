#include "common/png/BigBuffer.h"

#include <sys/mman.h>
#include <utility>

namespace {
constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }
} // namespace

bool BigBuffer::reserve(size_t bytes)
{
    if (bytes <= capacity_)
        return true;
    release();
    if (bytes > (size_t(1) << 46))
        return false;
    // Aligned to a huge page so that every 2 MiB of it can be one page: map one huge page more
    // than needed and give back the unaligned ends.
    const size_t want = RoundUp(bytes, kHuge);
    const size_t len = want + kHuge;
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return false;
    auto* base = static_cast<uint8_t*>(m);
    auto* aligned = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(base), kHuge));
    if (aligned > base)
        munmap(base, size_t(aligned - base));
    if (aligned + want < base + len)
        munmap(aligned + want, size_t(base + len - (aligned + want)));
#ifdef MADV_HUGEPAGE
    madvise(aligned, want, MADV_HUGEPAGE); // a hint: without huge pages it is ordinary memory
#endif
    data_ = aligned;
    capacity_ = want;
    return true;
}

void BigBuffer::release()
{
    if (data_)
        munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
}

void BigBuffer::swap(BigBuffer& o) noexcept
{
    std::swap(data_, o.data_);
    std::swap(capacity_, o.capacity_);
}
