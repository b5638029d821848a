#include "platform/FrameSource.h"

#include "common/base/Limits.h"

namespace {
// X requests carry 16-bit coordinates and sizes.
constexpr int kMaxSide = 32767;
// All buffers together stay within the program's limit for one image.
constexpr qint64 kMaxBufferPixels = kMaxImagePixels;
} // namespace

Status FrameSource::grab(Frame& out)
{
    if (stopped()) return Status::Fail(QStringLiteral("The frame source was stopped."));
    const int buffer = int(next_ % quint64(options_.buffers));
    out = Frame{};
    if (Status s = grabInto(out, buffer); !s.ok()) return s;
    out.buffer = buffer;
    out.index = next_++;
    out.timeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count();
    return Status::Ok();
}

bool FrameSource::waitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(waitMutex_);
    return !wake_.wait_until(lock, deadline, [this] { return stopped(); });
}

void FrameSource::stop()
{
    stopped_.store(true, std::memory_order_release);
    // Taking the lock once orders the flag before a waiter's check: the waiter either sees it
    // or is already asleep and gets the notification.
    { std::lock_guard<std::mutex> lock(waitMutex_); }
    wake_.notify_all();
}

QString FrameSourceOptionsError(const FrameSourceOptions& o, bool pointerInGrabs)
{
    if (o.area.isEmpty()) return QStringLiteral("Nothing to record: the area is empty.");
    if (o.buffers < 1 || o.buffers > FrameSourceOptions::kMaxBuffers)
        return QStringLiteral("A frame source keeps 1 to %1 buffers, not %2.").arg(FrameSourceOptions::kMaxBuffers).arg(o.buffers);
    if (o.area.width() > kMaxSide || o.area.height() > kMaxSide ||
        qint64(o.area.width()) * o.area.height() * o.buffers > kMaxBufferPixels)
        return QStringLiteral("The area of %1 × %2 pixels is too large to record.").arg(o.area.width()).arg(o.area.height());
    if (o.area.left() < -kMaxSide - 1 || o.area.top() < -kMaxSide - 1 || o.area.right() > kMaxSide ||
        o.area.bottom() > kMaxSide)
        return QStringLiteral("The area lies outside the screen's coordinates.");
    if (o.cursor != FrameCursor::Hidden && !pointerInGrabs)
        return QStringLiteral("The mouse pointer cannot be recorded on this display.");
    return {};
}
