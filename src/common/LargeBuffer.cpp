#include "common/LargeBuffer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {
// Below this the heap is as fast, and a mapping of its own would waste most of a huge page.
constexpr size_t kMapFrom = size_t(4) << 20;
// A mapping's size is rounded up to whole huge pages; a spare fits a request it exceeds by less.
constexpr size_t kHugePage = size_t(2) << 20;
// The sizes remembered, the largest spare and the most held at once: a 4K picture, its halved
// copy and the screen's size fit; an 8K picture is not worth holding on to.
constexpr size_t kRecentSizes = 3;
constexpr size_t kMaxSpare = size_t(64) << 20;
constexpr size_t kMaxSpareTotal = size_t(96) << 20;
constexpr int kSpareLifetimeMs = 60 * 1000;
} // namespace

class SpareBuffers {
    static void touch(uint8_t* data, size_t bytes)
    {
        volatile uint8_t* p = data;
        for (size_t at = 0; at < bytes; at += 4096)
            p[at] = 0;
    }

public:
    static SpareBuffers& instance()
    {
        static SpareBuffers* spares = new SpareBuffers; // outlives every buffer: never destroyed
        return *spares;
    }

    // A spare for `bytes`, or an empty buffer. Remembers the size either way.
    BigBuffer take(size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        remember(bytes);
        for (auto it = spares_.begin(); it != spares_.end(); ++it) {
            if (it->capacity() >= bytes && it->capacity() - bytes < kHugePage) {
                BigBuffer b = std::move(*it);
                spares_.erase(it);
                return b;
            }
        }
        return {};
    }

    void warm()
    {
        if (refilling_.exchange(true))
            return;
        QThreadPool::globalInstance()->start([this] {
            refill();
            refilling_ = false;
        });
    }

    void drop()
    {
        std::vector<BigBuffer> gone;
        std::lock_guard<std::mutex> lock(mutex_);
        gone.swap(spares_);
        recent_.clear(); // after a minute without large work, the sizes are history too
        ++generation_; // a refill under way keeps what it makes to itself
    }

    size_t bytes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t total = 0;
        for (const BigBuffer& b : spares_)
            total += b.capacity();
        return total;
    }

private:
    void remember(size_t bytes)
    {
        const auto it = std::find(recent_.begin(), recent_.end(), bytes);
        if (it != recent_.end())
            recent_.erase(it);
        recent_.insert(recent_.begin(), bytes);
        if (recent_.size() > kRecentSizes)
            recent_.pop_back();
    }

    // Runs on a pool thread: one spare for each recent size that has none, faulted in here.
    void refill()
    {
        std::vector<size_t> wanted;
        uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            generation = generation_;
            size_t total = 0;
            for (const BigBuffer& b : spares_)
                total += b.capacity();
            for (size_t size : recent_) {
                const bool have = std::any_of(spares_.begin(), spares_.end(), [size](const BigBuffer& b) {
                    return b.capacity() >= size && b.capacity() - size < kHugePage;
                });
                if (!have && size <= kMaxSpare && total + size <= kMaxSpareTotal) {
                    wanted.push_back(size);
                    total += size;
                }
            }
        }
        // The largest first: it takes longest, and the picture itself is needed before its copies.
        std::sort(wanted.begin(), wanted.end(), std::greater<>());
        for (size_t size : wanted) {
            BigBuffer b;
            if (!b.reserve(size))
                return;
            // Writing a zero into each page faults it in and leaves the buffer zero, as a fresh
            // mapping is. Two threads halve the time: most of it is spent waiting on the faults.
            const size_t half = b.capacity() / 2 / kHugePage * kHugePage;
            try {
                std::thread second(touch, b.data() + half, b.capacity() - half);
                touch(b.data(), half);
                second.join();
            } catch (const std::system_error&) { // no second thread to be had: alone, then
                touch(b.data(), b.capacity());
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation != generation_)
                return;
            spares_.push_back(std::move(b));
        }
    }

    std::mutex mutex_;
    std::vector<size_t> recent_;   // most recent first
    std::vector<BigBuffer> spares_;
    uint64_t generation_ = 0;
    std::atomic<bool> refilling_{false};
};

LargeBuffer::LargeBuffer(size_t bytes)
{
    if (bytes == 0)
        return;
    if (bytes < kMapFrom) {
        data_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
        size_ = data_ ? bytes : 0;
        return;
    }
    // A spare is zero as a fresh anonymous mapping is, and its pages are in already.
    mapping_ = SpareBuffers::instance().take(bytes);
    if (!mapping_.data() && !mapping_.reserve(bytes))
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

void WarmSpareBuffers()
{
    SpareBuffers::instance().warm();
    // One timer, restarted by every call: the spares go a minute after the last large work.
    static QPointer<QTimer> expiry;
    if (!expiry) {
        expiry = new QTimer(QCoreApplication::instance());
        expiry->setSingleShot(true);
        expiry->setInterval(kSpareLifetimeMs);
        QObject::connect(expiry, &QTimer::timeout, [] { DropSpareBuffers(); });
    }
    expiry->start();
}

void DropSpareBuffers() { SpareBuffers::instance().drop(); }

size_t SpareBufferBytes() { return SpareBuffers::instance().bytes(); }
