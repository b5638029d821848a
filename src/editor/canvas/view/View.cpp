/*
 * Keeps a zoom and an offset that place the image in the client area. Zooming, fitting and
 * scrolling finish in clampView, which settles each axis through clampAxis. rangeOf repeats
 * clampAxis's centring test and limits for the scroll bars, so the two must change together.
 */
#include "editor/canvas/view/View.h"

#include <algorithm>
#include <cmath>

namespace {

float clampZoom(float z)
{
    // std::clamp would hand a NaN straight back, and zoomTo would spread it to both offsets.
    if (!std::isfinite(z))
        return 1.0f;
    return std::clamp(z, kViewMinZoom, kViewMaxZoom);
}

// One axis of clampView.
float clampAxis(float offset, float client, float size, float margin)
{
    if (client >= size + 2 * margin)
        return (client - size) / 2;
    // Reached only when client < size + 2 * margin, which keeps the lower bound below the upper
    // one, as std::clamp requires. Client 1000, size 2000 and margin 40 allow -1040 to 40.
    return std::clamp(offset, client - size - margin, margin);
}

ScrollRange rangeOf(float client, float size, float margin)
{
    ScrollRange r;
    r.page = int(client);
    if (client >= size + 2 * margin)
        return r;
    // The scroll position is the negated offset: 0 at the far left / top.
    r.minimum = int(std::floor(-margin));
    // Rounded outward, like the minimum, so fractional offset limits stay within the range.
    r.maximum = int(std::ceil(size + margin - client));
    return r;
}

} // namespace

int View::dpi(double n) const { return int(std::lround(n * scale_)); }

QRectF View::toScreen(const QRectF& image) const
{
    return QRectF(toScreen(image.topLeft()), toScreen(image.bottomRight()));
}

QRectF View::toImage(const QRectF& screen) const
{
    return QRectF(toImage(screen.topLeft()), toImage(screen.bottomRight()));
}

void View::zoomTo(float z, QPointF anchor)
{
    z = clampZoom(z);
    const float old = zoom > 0 ? zoom : 1.0f;
    // Dividing by the old zoom gives the image point under the anchor. Anchor 300, offset 100 and
    // zoom 1 to 2 give 300 - 200 * 2 = -100. clampView may still shift it.
    offsetX = float(anchor.x() - (anchor.x() - offsetX) / old * z);
    offsetY = float(anchor.y() - (anchor.y() - offsetY) / old * z);
    zoom = z;
    clampView();
}

bool View::zoomStep(bool in)
{
    float target = -1;
    if (in) {
        for (float s : kZoomSteps)
            if (s > zoom + 0.001f) {
                // The steps ascend, so zooming in stops at the first larger one, while zooming out
                // runs on to the last smaller one. From 1.15 these are 1.5 and 1.0.
                target = s;
                break;
            }
    } else {
        for (float s : kZoomSteps)
            if (s < zoom - 0.001f)
                target = s;
    }
    if (target < 0)
        return false;
    zoomTo(target, centre());
    return true;
}

bool View::fitToWindow()
{
    if (client_.width() <= 9 || client_.height() <= 9 || image_.isEmpty())
        return false;
    const float m = float(dpi(60));
    const float z = std::min((client_.height() - m) / float(image_.height()),
                             (client_.width() - m) / float(image_.width()));
    // A client smaller than the margin makes z negative; the lower limit catches that.
    zoom = std::clamp(z, kViewMinZoom, 1.0f);
    clampView();
    return true;
}

bool View::isFitted() const
{
    // Fits a copy, so this view stays unchanged.
    View fitted = *this;
    if (!fitted.fitToWindow())
        return false;
    return std::abs(fitted.zoom - zoom) <= 1e-6f * zoom && std::abs(fitted.offsetX - offsetX) < 0.5f
           && std::abs(fitted.offsetY - offsetY) < 0.5f;
}

void View::clampView()
{
    const float m = float(dpi(40));
    offsetX = clampAxis(offsetX, float(client_.width()), float(image_.width()) * zoom, m);
    offsetY = clampAxis(offsetY, float(client_.height()), float(image_.height()) * zoom, m);
}

void View::scrollBy(float dx, float dy)
{
    offsetX += dx;
    offsetY += dy;
    clampView();
}

ScrollRange View::horizontalRange() const
{
    return rangeOf(float(client_.width()), float(image_.width()) * zoom, float(dpi(40)));
}

ScrollRange View::verticalRange() const
{
    return rangeOf(float(client_.height()), float(image_.height()) * zoom, float(dpi(40)));
}
