#pragma once
// Runs the region overlay modally on a real X server and drives it as a user would: pointer and
// keys come from XTest on a second connection, so the overlay sees them exactly as the server
// delivers them.
#include "capture/RegionSelection.h"
#include "platform/ScreenPlatform.h"
#include "platform/XTestClient.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <functional>

inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

inline QApplication& OverlayApp()
{
    static int argc = 1;
    static char name[] = "overlay_guitest";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing the toolkit down from exit handlers crashes in its thread storage.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline QList<QWidget*> VisibleOverlays()
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("OVOverlay") && w->isVisible()) out.append(w);
    return out;
}

// Whether the server has the window mapped (what another program sees, not Qt's notion).
inline bool MappedOnServer(XTestClient& x, xcb_window_t w)
{
    auto* a = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr);
    const bool mapped = a && a->map_state != XCB_MAP_STATE_UNMAPPED;
    free(a);
    return mapped;
}

// The window's outer rectangle in root coordinates as the server has it.
inline QRect RectOnServer(XTestClient& x, xcb_window_t w)
{
    auto* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, w, x.root, 0, 0), nullptr);
    const QRect r = g && t ? QRect(t->dst_x - g->border_width, t->dst_y - g->border_width,
                                   g->width + 2 * g->border_width, g->height + 2 * g->border_width)
                           : QRect();
    free(g);
    free(t);
    return r;
}

// True when this client can grab the pointer and the keyboard, i.e. nobody else holds them.
inline void ExpectNoGrabLeft(XTestClient& x)
{
    auto* p = xcb_grab_pointer_reply(x.c,
                                     xcb_grab_pointer(x.c, 0, x.root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                      XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                     nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->status, XCB_GRAB_STATUS_SUCCESS) << "the pointer is still grabbed";
    free(p);
    xcb_ungrab_pointer(x.c, XCB_CURRENT_TIME);
    auto* k = xcb_grab_keyboard_reply(
        x.c, xcb_grab_keyboard(x.c, 0, x.root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->status, XCB_GRAB_STATUS_SUCCESS) << "the keyboard is still grabbed";
    free(k);
    xcb_ungrab_keyboard(x.c, XCB_CURRENT_TIME);
    x.sync();
}

class SelectionDriver {
public:
    explicit SelectionDriver(XTestClient& client) : x(client) {}

    void pointer(int type, int detail, QPoint p = {})
    {
        xcb_test_fake_input(x.c, uint8_t(type), uint8_t(detail), XCB_CURRENT_TIME, x.root, int16_t(p.x()),
                            int16_t(p.y()), 0);
        x.sync();
    }
    void moveTo(QPoint p) { pointer(XCB_MOTION_NOTIFY, 0, p); }
    void button(bool press) { pointer(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1); }
    void click(QPoint p)
    {
        moveTo(p);
        button(true);
        button(false);
    }
    // A drag at a person's pace: the overlay has seen the pointer at rest where the button goes
    // down and where it comes up.
    void drag(RegionSelection& ov, QPoint from, QPoint to)
    {
        moveTo(from);
        EXPECT_TRUE(WaitUntil([&] { return ov.session().cursor() == from; })) << at(ov, from);
        button(true);
        EXPECT_TRUE(WaitUntil([&] { return ov.session().buttonDown(); }));
        moveTo((from + to) / 2);
        moveTo(to);
        EXPECT_TRUE(WaitUntil([&] { return ov.session().cursor() == to; })) << at(ov, to);
        button(false);
    }
    // A quick drag: nothing waits, so the pointer has usually moved on by the time the overlay
    // handles the press and the release.
    void flick(QPoint from, QPoint to)
    {
        moveTo(from);
        button(true);
        moveTo((from + to) / 2);
        moveTo(to);
        button(false);
        moveTo(to + QPoint(3, 3));
    }
    static std::string at(RegionSelection& ov, QPoint want)
    {
        const QPoint c = ov.session().cursor();
        return QStringLiteral("pointer at %1,%2 seen at %3,%4").arg(want.x()).arg(want.y()).arg(c.x()).arg(c.y()).toStdString();
    }
    void key(uint32_t sym)
    {
        x.fakeKey(sym, true);
        x.fakeKey(sym, false);
    }

    // Runs the overlay modally; drive runs once every window is shown and painted and the
    // overlay has the keyboard. A run that never ends is cancelled after a generous guard time.
    RegionChoice run(const Raster& frozen, const QRect& virt, ScreenPlatform& platform, const RegionOptions& o,
                     const std::function<void(RegionSelection&)>& drive)
    {
        RegionSelection overlay(frozen, virt, platform, o);
        bool painted = false;
        QObject::connect(&overlay, &RegionSelection::painted, [&] { painted = true; });
        QTimer::singleShot(0, [&] {
            for (SelectionWindow* w : overlay.windows())
                EXPECT_TRUE(WaitUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
            EXPECT_TRUE(WaitUntil([&] { return painted; }));
            EXPECT_TRUE(WaitUntil([&] { return QWidget::keyboardGrabber() != nullptr; }))
                << "the overlay never took the keyboard";
            drive(overlay);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the overlay did not finish";
            for (SelectionWindow* w : overlay.windows()) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(w, &esc);
            }
        });
        watchdog.start(60000);
        const RegionChoice c = overlay.exec();
        EXPECT_TRUE(VisibleOverlays().isEmpty()) << "an overlay window is left behind";
        return c;
    }

    XTestClient& x;
};
