#pragma once
// A screen platform without a display: one 1920 × 1080 monitor of plain grey, no windows, and
// the pointer in the middle, which it can neither draw nor move (no optional features). Used
// when no display can be opened and by tests.
#include "platform/ScreenPlatform.h"

class NullScreenPlatform : public ScreenPlatform {
public:
    static constexpr uint32_t kGrey = 0xFF808080;

    QString name() const override { return QStringLiteral("null"); }
    ScreenFeatures features() const override { return {}; }
    QRect virtualScreenRect() override { return {0, 0, 1920, 1080}; }
    QList<QRect> monitorRects() override { return {virtualScreenRect()}; }
    QRect monitorRectAt(QPoint) override { return virtualScreenRect(); }
    Result<Raster> grabScreen(const QRect& rect, bool withCursor) override;
    // Frames of the same picture grabScreen gives.
    Result<std::unique_ptr<FrameSource>> openFrameSource(const FrameSourceOptions& options) override;
    QList<WindowInfo> windowList() override { return {}; }
    QList<QRect> childRectsOf(quint64) override { return {}; }
    QPoint cursorPos() override { return {960, 540}; }
    void sync() override {}
};
