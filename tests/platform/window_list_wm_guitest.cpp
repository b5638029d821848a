// The window list under a window manager (openbox): the manager's stacking order, frames that
// include the decorations, and minimised windows left out.
#include "platform/X11ScreenPlatform.h"
#include "platform/XTestClient.h"

#include "platform/TestWindowManager.h"
#include <gtest/gtest.h>

namespace {

class WithOpenbox : public OpenboxSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.ok());
        auto p = X11ScreenPlatform::open();
        ASSERT_TRUE(p.ok()) << qPrintable(p.error);
        platform = std::move(p.value);
        // Openbox announces itself on the root once it manages the screen.
        ASSERT_TRUE(TestWindowManager::waitUntilRunning(client)) << "openbox did not start";
        // It announces itself before it manages new windows and may drop a map request sent in
        // between: map a probe window until the manager lists it.
        static bool ready = false;
        for (int attempt = 0; !ready && attempt < 10; ++attempt) {
            XTestClient::WindowOptions o;
            const xcb_window_t probe = client.window({0, 0, 50, 50}, o);
            ready = WaitUntil([&] { return !order({probe}).isEmpty(); }, 2000);
            xcb_destroy_window(client.c, probe);
            client.sync();
        }
        ASSERT_TRUE(ready) << "openbox never managed a window";
    }

    QList<xcb_window_t> order(const QList<xcb_window_t>& ids, QList<WindowInfo>* infos = nullptr)
    {
        QList<xcb_window_t> out;
        for (const WindowInfo& w : platform->windowList())
            if (ids.contains(xcb_window_t(w.nativeId))) {
                out.append(xcb_window_t(w.nativeId));
                if (infos) infos->append(w);
            }
        return out;
    }

    QRect clientRect(xcb_window_t w)
    {
        auto* g = xcb_get_geometry_reply(client.c, xcb_get_geometry(client.c, w), nullptr);
        auto* t = xcb_translate_coordinates_reply(client.c, xcb_translate_coordinates(client.c, w, client.root, 0, 0), nullptr);
        const QRect r = g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
        free(g);
        free(t);
        return r;
    }

    XTestClient client;
    std::unique_ptr<X11ScreenPlatform> platform;
};

TEST_F(WithOpenbox, FollowsTheManagersStackingAndFrames)
{
    XTestClient::WindowOptions o;
    o.background = 0x00406080;
    QList<xcb_window_t> made;
    // Each new window goes on top; wait until the manager has taken it before the next one.
    for (int i = 0; i < 3; ++i) {
        const xcb_window_t w = client.window({100 + 150 * i, 100 + 40 * i, 220, 120}, o);
        client.setTitle(w, QByteArray("window ") + QByteArray::number(i), true);
        made.append(w);
        ASSERT_TRUE(WaitUntil([&] { return order(made).size() == made.size(); })) << "window " << i << " never listed";
        ASSERT_TRUE(WaitUntil([&] { return order(made).first() == w; })) << "window " << i << " never came on top";
    }
    QList<WindowInfo> infos;
    ASSERT_TRUE(WaitUntil([&] {
        infos.clear();
        return order(made, &infos) == QList<xcb_window_t>{made[2], made[1], made[0]} &&
               infos[0].frame.height() > clientRect(made[2]).height();
    }));
    for (const WindowInfo& w : infos) {
        const QRect inside = clientRect(xcb_window_t(w.nativeId));
        EXPECT_TRUE(w.frame.contains(inside)) << qPrintable(w.title);
        EXPECT_LT(w.frame.top(), inside.top()) << "the title bar belongs to the frame";
        EXPECT_EQ(w.title, QStringLiteral("window %1").arg(made.indexOf(xcb_window_t(w.nativeId))));
    }

    // Minimise the middle one through the manager: it drops out of the list.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = made[1];
    ev.type = client.atom("WM_CHANGE_STATE");
    ev.data.data32[0] = 3; // IconicState
    xcb_send_event(client.c, 0, client.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    client.sync();
    EXPECT_TRUE(WaitUntil([&] { return order(made) == QList<xcb_window_t>{made[2], made[0]}; }));

    for (xcb_window_t w : made) xcb_destroy_window(client.c, w);
    client.sync();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
