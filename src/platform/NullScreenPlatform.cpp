#include "platform/NullScreenPlatform.h"

Result<Raster> NullScreenPlatform::grabScreen(const QRect& rect, bool)
{
    if (rect.isEmpty()) return Result<Raster>::Fail(QStringLiteral("Nothing to capture: the area is empty."));
    Raster out(rect.width(), rect.height(), 0xFF000000);
    if (out.isEmpty())
        return Result<Raster>::Fail(QStringLiteral("Not enough memory for a %1 × %2 screen image.")
                                        .arg(rect.width()).arg(rect.height()));
    const QRect on = rect & virtualScreenRect();
    for (int y = on.top(); y <= on.bottom(); ++y) {
        uint32_t* row = out.mutableRow(y - rect.y());
        for (int x = on.left(); x <= on.right(); ++x) row[x - rect.x()] = kGrey;
    }
    return Result<Raster>::Ok(std::move(out));
}
