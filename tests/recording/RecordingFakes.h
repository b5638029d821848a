#pragma once
// A screen and a clock for recording tests that need neither a display nor real time: the clock
// moves only when the worker sleeps or a grab "takes" time, and runs scheduled actions (pause,
// resume, stop) when it passes their moment. Frames carry their grab number as counter cells.
#include "media/MediaTestSupport.h"
#include "platform/FrameSource.h"
#include "recording/RecordingWorker.h"

#include <cstring>
#include <functional>
#include <map>

class FakeClock : public RecordingClock {
public:
    int64_t nowNs() override { return now_; }
    void sleepUntilNs(int64_t ns) override { advanceTo(std::max(now_ + 1'000'000, ns)); }
    void advance(int64_t ns) { advanceTo(now_ + ns); }
    void at(int64_t ns, std::function<void()> action) { actions_.emplace(ns, std::move(action)); }
    int64_t sleeps = 0;

private:
    void advanceTo(int64_t ns)
    {
        now_ = ns;
        while (!actions_.empty() && actions_.begin()->first <= now_) {
            auto action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action();
        }
    }
    int64_t now_ = 1'000'000'000;
    std::multimap<int64_t, std::function<void()>> actions_;
};

class FakeSource : public FrameSource {
public:
    FakeSource(QSize size, FakeClock& clock, FrameCursor cursor = FrameCursor::Hidden, int buffers = 2)
        : FrameSource(Options(size, cursor, buffers)), clock_(clock),
          pixels_(size_t(size.width()) * size.height() * size_t(buffers))
    {
    }
    // How long grab number n takes (the clock moves on by that much).
    std::function<int64_t(int n)> cost = [](int) { return int64_t(2'000'000); };
    int grabs = 0;
    int failAt = -1; // this grab and every later one fail, as when the display goes away
    QPoint pointer{10, 10};
    unsigned buttons = 0;
    PointerShape shape;

protected:
    Status grabInto(Frame& out, int buffer) override
    {
        if (failAt >= 0 && grabs >= failAt)
            return Status::Fail(QStringLiteral("The connection to the X display was lost."));
        const QSize s = options().area.size();
        const auto px = mediatest::CounterFrame(s.width(), s.height(), grabs);
        uint32_t* dst = pixels_.data() + size_t(buffer) * px.size();
        std::memcpy(dst, px.data(), px.size() * 4);
        clock_.advance(cost(grabs));
        ++grabs;
        out.pixels = dst;
        out.width = s.width();
        out.height = s.height();
        out.strideBytes = s.width() * 4;
        if (options().cursor != FrameCursor::Hidden) {
            out.pointerKnown = true;
            out.pointer = pointer;
            out.buttons = buttons;
            if (!shape.pixels.empty())
                out.shape = &shape;
        }
        return Status::Ok();
    }

private:
    static FrameSourceOptions Options(QSize size, FrameCursor cursor, int buffers)
    {
        FrameSourceOptions o;
        o.area = QRect(QPoint(0, 0), size);
        o.cursor = cursor;
        o.buffers = buffers;
        return o;
    }
    FakeClock& clock_;
    std::vector<uint32_t> pixels_;
};
