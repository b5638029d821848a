/*
 * Produces screen images without a display, for single grabs and for frame sources alike. Both go
 * through PaintArea(), so a frame and a grab of the same area show the same pixels.
 */
#include "platform/NullScreenPlatform.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// The null screen's picture of `area`: grey on the screen, black around it.
void PaintArea(const QRect& area, const QRect& screen, uint32_t* out, size_t strideWords)
{
    // Without any overlap this is a null rectangle with bottom() above top(), so no row passes the
    // test below and the picture stays black.
    const QRect on = area & screen;
    for (int y = 0; y < area.height(); ++y) {
        uint32_t* row = out + size_t(y) * strideWords;
        std::fill(row, row + area.width(), 0xFF000000u);
        // right() is the last column inside, hence the + 1. An area at x = -10 that is 20 wide
        // overlaps columns 0 to 9, so words 10 to 19 of the row turn grey.
        if (y + area.y() >= on.top() && y + area.y() <= on.bottom())
            std::fill(row + (on.left() - area.x()), row + (on.right() + 1 - area.x()), NullScreenPlatform::kGrey);
    }
}

class NullFrameSource final : public FrameSource {
public:
    NullFrameSource(const FrameSourceOptions& o, const QRect& screen)
        : FrameSource(o), screen_(screen), words_(size_t(o.area.width()) * size_t(o.area.height())),
          pixels_(new (std::nothrow) uint32_t[words_ * size_t(o.buffers)])
    {
    }
    bool allocated() const { return pixels_ != nullptr; }

protected:
    Status grabInto(Frame& out, int buffer) override
    {
        const QRect& area = options().area;
        // All buffers share one allocation, one after the other. A frame only points into it: its
        // pixels last until the same buffer is grabbed again or the source is destroyed.
        uint32_t* px = pixels_.get() + words_ * size_t(buffer);
        PaintArea(area, screen_, px, size_t(area.width()));
        out.pixels = px;
        out.width = area.width();
        out.height = area.height();
        out.strideBytes = area.width() * 4;
        return Status::Ok();
    }

private:
    QRect screen_;
    size_t words_;
    std::unique_ptr<uint32_t[]> pixels_;
};

} // namespace

Result<Raster> NullScreenPlatform::grabScreen(const QRect& rect, bool)
{
    if (rect.isEmpty()) return Result<Raster>::Fail(QStringLiteral("Nothing to capture: the area is empty."));
    Raster out(rect.width(), rect.height());
    if (out.isEmpty())
        return Result<Raster>::Fail(QStringLiteral("Not enough memory for a %1 × %2 screen image.")
                                        .arg(rect.width()).arg(rect.height()));
    PaintArea(rect, virtualScreenRect(), out.mutablePixels(), size_t(rect.width()));
    return Result<Raster>::Ok(std::move(out));
}

Result<std::unique_ptr<FrameSource>> NullScreenPlatform::openFrameSource(const FrameSourceOptions& options)
{
    using R = Result<std::unique_ptr<FrameSource>>;
    // Checked before the source is built, as its constructor multiplies the area and buffer count
    // into an allocation size.
    if (const QString why = FrameSourceOptionsError(options, supports(ScreenFeature::PointerInGrabs)); !why.isEmpty())
        return R::Fail(why);
    auto source = std::make_unique<NullFrameSource>(options, virtualScreenRect());
    // The allocation does not throw, so running out of memory shows up here as a null pointer.
    if (!source->allocated()) return R::Fail(QStringLiteral("Not enough memory for the frame buffers."));
    return R::Ok(std::move(source));
}
