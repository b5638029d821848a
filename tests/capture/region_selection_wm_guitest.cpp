// The overlay under a window manager (openbox): a click picks a decorated window's whole frame,
// Shift picks the panel (child window) under the pointer, and the run ends, leaving nothing
// behind, when another program takes the keyboard focus.
#include "capture/SelectionRun.h"

#include "platform/TestWindowManager.h"

namespace {

class OverlayUnderWm : public OpenboxSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok());
        // The toolkit starts once the manager runs, as it would in a desktop session.
        ASSERT_TRUE(TestWindowManager::waitUntilRunning(x)) << "openbox did not start";
        OverlayApp();
        platform = CreateScreenPlatform();
        ASSERT_EQ(platform->name(), QStringLiteral("x11"));
        virt = platform->virtualScreenRect();
        // The manager announces itself before it manages new windows and may drop a map request
        // sent in between: map a probe window until it is listed.
        static bool ready = false;
        for (int attempt = 0; !ready && attempt < 10; ++attempt) {
            const xcb_window_t probe = x.window({0, 0, 50, 50}, {});
            ready = WaitUntil([&] { return listed(probe).nativeId != 0; }, 2000);
            xcb_destroy_window(x.c, probe);
            x.sync();
        }
        ASSERT_TRUE(ready) << "openbox never managed a window";
    }
    void TearDown() override
    {
        for (xcb_window_t w : made) xcb_destroy_window(x.c, w);
        x.sync();
    }

    WindowInfo listed(xcb_window_t w)
    {
        for (const WindowInfo& i : platform->windowList())
            if (i.nativeId == w) return i;
        return {};
    }

    // The client rectangle grown by the decorations the manager reports; empty until it has
    // framed the window.
    QRect frameOf(xcb_window_t w)
    {
        auto* r = xcb_get_property_reply(
            x.c, xcb_get_property(x.c, 0, w, x.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
        QRect f;
        if (r && r->format == 32 && xcb_get_property_value_length(r) == 16) {
            const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(r)); // left, right, top, bottom
            if (e[2] > 0) f = RectOnServer(x, w).adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        }
        free(r);
        return f;
    }

    // A decorated top-level window; returns once the manager has framed and listed it.
    xcb_window_t managedWindow(const QRect& r, const QByteArray& title, QRect* frame)
    {
        XTestClient::WindowOptions o;
        o.background = 0x00507090;
        const xcb_window_t w = x.window(r, o);
        made.append(w);
        x.setTitle(w, title, true);
        EXPECT_TRUE(WaitUntil([&] {
            *frame = frameOf(w);
            return !frame->isEmpty() && listed(w).frame == *frame && MappedOnServer(x, w);
        })) << "openbox never framed " << title.constData();
        // The manager focuses a new window on its own time; let it, so that it does not take
        // the focus from an overlay opened next.
        EXPECT_TRUE(WaitUntil([&] {
            auto* f = xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
            const bool focused = f && f->focus == w;
            free(f);
            return focused;
        })) << "openbox never focused " << title.constData();
        return w;
    }

    RegionChoice run(const std::function<void(RegionSelection&)>& drive)
    {
        auto grab = platform->grabScreen(virt, false);
        EXPECT_TRUE(grab.ok());
        return driver.run(grab.value, virt, *platform, {}, drive);
    }

    XTestClient x;
    SelectionDriver driver{x};
    std::unique_ptr<ScreenPlatform> platform;
    QRect virt;
    QList<xcb_window_t> made;
};

TEST_F(OverlayUnderWm, ClickPicksTheFrameWithItsDecorations)
{
    QRect frame;
    const xcb_window_t w = managedWindow({300, 200, 360, 220}, "Decorated window", &frame);
    ASSERT_FALSE(frame.isEmpty());
    const QRect client = RectOnServer(x, w);
    ASSERT_LT(frame.top(), client.top()) << "no title bar";

    // On the title bar (outside the client area) and in the middle of the client area.
    for (const QPoint p : {QPoint(frame.center().x(), (frame.top() + client.top()) / 2), client.center()}) {
        const RegionChoice c = run([&](RegionSelection&) { driver.click(p); });
        ASSERT_TRUE(c.picked) << p.x() << "," << p.y();
        EXPECT_EQ(c.rect, frame) << p.x() << "," << p.y();
        EXPECT_EQ(c.windowTitle, QStringLiteral("Decorated window"));
    }
}

TEST_F(OverlayUnderWm, ShiftClickPicksThePanelUnderThePointer)
{
    QRect frame;
    const xcb_window_t top = managedWindow({200, 150, 400, 300}, "Panels", &frame);
    ASSERT_FALSE(frame.isEmpty());
    const QRect client = RectOnServer(x, top);
    const QPoint o = client.topLeft();

    // A panel with a 2-pixel border holding a smaller one, a hidden panel, and a panel that
    // reaches past the right edge of the window.
    XTestClient::WindowOptions po;
    po.parent = top;
    po.background = 0x00A0A0A0;
    po.border = 2;
    const xcb_window_t outer = x.window({20, 20, 200, 150}, po);
    po.border = 0;
    po.parent = outer;
    x.window({10, 10, 60, 40}, po);
    po.parent = top;
    po.map = false;
    x.window({250, 20, 100, 100}, po);
    po.map = true;
    x.window({300, 200, 200, 60}, po);
    Q_UNUSED(outer);

    const QRect outerRect = QRect(20, 20, 204, 154).translated(o);
    const QRect inner = QRect(32, 32, 60, 40).translated(o);   // inside the border of outer
    const QRect clipped = QRect(300, 200, 100, 60).translated(o);
    ASSERT_TRUE(WaitUntil([&] { return platform->childRectsOf(top).size() == 3; }));

    struct Case { const char* what; QPoint at; bool shift; QRect want; };
    const Case cases[] = {
        {"inner panel", inner.center(), true, inner},
        {"outer panel beside the inner one", o + QPoint(150, 120), true, outerRect},
        {"border of the outer panel", o + QPoint(21, 100), true, outerRect},
        {"where the hidden panel would be", o + QPoint(300, 60), true, frame},
        {"panel cut at the window's edge", o + QPoint(380, 230), true, clipped},
        {"title bar", QPoint(frame.center().x(), frame.top() + 3), true, frame},
        {"inner panel without Shift", inner.center(), false, frame},
    };
    for (const Case& k : cases) {
        const RegionChoice c = run([&](RegionSelection& ov) {
            driver.moveTo(k.at);
            if (k.shift) {
                x.fakeKey(XK_Shift_L, true);
                EXPECT_TRUE(WaitUntil([&] { return ov.session().shift(); })) << "Shift never reached the overlay";
            }
            driver.button(true);
            driver.button(false);
        });
        if (k.shift) x.fakeKey(XK_Shift_L, false);
        ASSERT_TRUE(c.picked) << k.what;
        EXPECT_EQ(c.rect, k.want) << k.what;
        EXPECT_EQ(c.windowTitle, QStringLiteral("Panels")) << k.what << ": a panel keeps its window's title";
    }
}

TEST_F(OverlayUnderWm, AnotherProgramTakingTheFocusCancels)
{
    QRect frame;
    const xcb_window_t other = managedWindow({500, 300, 300, 200}, "Other program", &frame);
    ASSERT_FALSE(frame.isEmpty());

    // The focus moved by the program itself, and by the manager on the program's request.
    enum class How { SetInputFocus, AskTheManager };
    for (How how : {How::SetInputFocus, How::AskTheManager}) {
        SCOPED_TRACE(how == How::SetInputFocus ? "SetInputFocus" : "_NET_ACTIVE_WINDOW");
        QList<xcb_window_t> shown;
        const RegionChoice c = run([&](RegionSelection& ov) {
            for (SelectionWindow* w : ov.windows()) shown.append(xcb_window_t(w->winId()));
            driver.moveTo({100, 100});
            // Only a focus the overlay really had can be lost: wait until the server gives it.
            const bool focused = WaitUntil([&] {
                auto* f = xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
                const bool ours = f && shown.contains(f->focus);
                free(f);
                return ours;
            });
            if (!focused) {
                ADD_FAILURE() << "the overlay never had the focus";
                driver.key(XK_Escape);
                return;
            }
            if (how == How::SetInputFocus) {
                xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_POINTER_ROOT, other, XCB_CURRENT_TIME);
            } else {
                xcb_client_message_event_t ev{};
                ev.response_type = XCB_CLIENT_MESSAGE;
                ev.format = 32;
                ev.window = other;
                ev.type = x.atom("_NET_ACTIVE_WINDOW");
                ev.data.data32[0] = 2;   // from a pager: the manager always obeys
                xcb_send_event(x.c, 0, x.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&ev));
            }
            x.sync();
            // The overlay must end by itself; Esc only ends a run that failed to.
            EXPECT_TRUE(WaitUntil([&] { return ov.isDone(); })) << "the overlay stayed up without the focus";
            if (!ov.isDone()) driver.key(XK_Escape);
        });
        EXPECT_FALSE(c.picked);
        ASSERT_FALSE(shown.isEmpty());
        x.sync();
        for (xcb_window_t w : shown) EXPECT_FALSE(MappedOnServer(x, w)) << "an overlay window is still on the screen";
        ExpectNoGrabLeft(x);
        // The keyboard now goes where the other program put it.
        auto* f = xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->focus, other);
        free(f);
    }
}

} // namespace
