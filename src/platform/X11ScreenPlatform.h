#pragma once
// The screen platform on an X11 display: screen copies through MIT-SHM (plain GetImage when
// shared memory is not available), the pointer image from XFixes, monitors from RandR, and the
// window list from the window manager's EWMH hints (or the root's children without a window
// manager). Frame sources (FrameSourceX11.h) read the same screen on connections of their own.
#include "platform/ScreenPlatform.h"

#include <QByteArray>
#include <memory>

class X11ScreenPlatform : public ScreenPlatform {
public:
    // Connects to display (empty: $DISPLAY). allowSharedMemory = false always takes the plain
    // GetImage path (as with a remote server).
    static Result<std::unique_ptr<X11ScreenPlatform>> open(const QByteArray& display = {},
                                                          bool allowSharedMemory = true);
    ~X11ScreenPlatform() override;

    QString name() const override { return QStringLiteral("x11"); }
    ScreenFeatures features() const override;
    QRect virtualScreenRect() override;
    QList<QRect> monitorRects() override;
    QRect monitorRectAt(QPoint p) override;
    Result<Raster> grabScreen(const QRect& rect, bool withCursor) override;
    void prepareCapture() override;
    Result<std::unique_ptr<FrameSource>> openFrameSource(const FrameSourceOptions& options) override;
    QList<WindowInfo> windowList() override;
    QList<QRect> childRectsOf(quint64 nativeId) override;
    QPoint cursorPos() override;
    bool pointerEventDevicePos(PointerEventKind kind, quint64 time, const std::function<bool(QPoint)>& agrees,
                               QPoint& out) override;
    void watchPointerEvents() override;
    void setCursorPos(QPoint p) override;
    void sync() override;

    // Whether screen copies go through shared memory (false: the slower GetImage path).
    bool usesSharedMemory() const;

private:
    X11ScreenPlatform();
    struct Impl;
    std::unique_ptr<Impl> d;
};
