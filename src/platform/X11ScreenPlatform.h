#pragma once
// The screen platform on an X11 display: screen copies through MIT-SHM (plain GetImage when
// shared memory is not available), the pointer image from XFixes, monitors from RandR, the window
// list from the window manager's EWMH hints (or the root's children without a window manager)
// and hotkeys from passive key grabs.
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
    QRect virtualScreenRect() override;
    QList<QRect> monitorRects() override;
    QRect monitorRectAt(QPoint p) override;
    Result<Raster> grabScreen(const QRect& rect, bool withCursor) override;
    void prepareCapture() override;
    QList<WindowInfo> windowList() override;
    QList<QRect> childRectsOf(quint64 nativeId) override;
    QPoint cursorPos() override;
    bool pointerEventDevicePos(PointerEventKind kind, quint64 time, const std::function<bool(QPoint)>& agrees,
                               QPoint& out) override;
    void watchPointerEvents() override;
    void setCursorPos(QPoint p) override;
    void sync() override;
    HotkeyRegistrar* hotkeys() override;

    // Whether screen copies go through shared memory (false: the slower GetImage path).
    bool usesSharedMemory() const;

private:
    X11ScreenPlatform();
    struct Impl;
    std::unique_ptr<Impl> d;
};
