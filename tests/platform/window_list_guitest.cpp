// The window list and the panels of a window on an X server without a window manager: stacking
// order, borders, titles in both encodings, and what is left out.
#include "platform/X11ScreenPlatform.h"
#include "platform/XTestClient.h"

#include <gtest/gtest.h>

namespace {

class NoWindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.ok());
        auto p = X11ScreenPlatform::open();
        ASSERT_TRUE(p.ok()) << qPrintable(p.error);
        platform = std::move(p.value);
    }

    // Keeps just the test's own windows, since other programs may have windows on the same server.
    // The result follows the order of windowList(), not that of ids, so callers can check stacking
    // with it.
    QList<WindowInfo> ours(const QList<xcb_window_t>& ids)
    {
        QList<WindowInfo> out;
        for (const WindowInfo& w : platform->windowList())
            if (ids.contains(xcb_window_t(w.nativeId))) out.append(w);
        return out;
    }

    XTestClient client;
    std::unique_ptr<X11ScreenPlatform> platform;
};

TEST_F(NoWindowManager, ListsShownWindowsTopMostFirstWithTitles)
{
    // One options object is changed step by step and reused, so each setting carries over to later
    // windows until it is reset.
    XTestClient::WindowOptions o;
    o.background = 0x00808080;
    const xcb_window_t a = client.window({50, 60, 200, 100}, o);
    o.border = 3;
    const xcb_window_t b = client.window({120, 90, 150, 80}, o);
    o.border = 0;
    const xcb_window_t c = client.window({300, 200, 90, 40}, o);
    o.map = false;
    const xcb_window_t unmapped = client.window({10, 10, 100, 100}, o);
    o.map = true;
    // Mapped but only 7 pixels wide, and expected to be left out of the list; the 60x30 popup is
    // expected in it.
    const xcb_window_t tiny = client.window({400, 400, 7, 50}, o);
    o.overrideRedirect = true;
    const xcb_window_t popup = client.window({500, 300, 60, 30}, o);
    client.setTitle(a, QByteArray("Grüße ✓ notes"), true);
    // The byte e9 is é in Latin-1 and would be invalid as UTF-8 here, so this title checks the
    // other decoding path.
    client.setTitle(b, QByteArray("caf\xe9 latin"), false);
    client.raise(a); // stacking now, bottom to top: b, c, popup, a

    const QList<WindowInfo> list = ours({a, b, c, unmapped, tiny, popup});
    QList<xcb_window_t> order;
    for (const WindowInfo& w : list) order.append(xcb_window_t(w.nativeId));
    EXPECT_EQ(order, (QList<xcb_window_t>{a, popup, c, b}));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].frame, QRect(50, 60, 200, 100));
    EXPECT_EQ(list[0].title, QString::fromUtf8("Grüße ✓ notes"));
    // A border of 3 on both sides turns 150x80 into 156x86. The position stays at 120,90 because X
    // places a window by the outer corner of its border.
    EXPECT_EQ(list[3].frame, QRect(120, 90, 156, 86)) << "the border belongs to the frame";
    EXPECT_EQ(list[3].title, QString::fromUtf8("café latin"));
    EXPECT_EQ(list[2].title, QString());

    for (xcb_window_t w : {a, b, c, unmapped, tiny, popup}) xcb_destroy_window(client.c, w);
    // xcb only queues the destroy requests; they must have reached the server before the list is
    // read again.
    client.sync();
    EXPECT_TRUE(ours({a, b, c, unmapped, tiny, popup}).isEmpty());
}

TEST_F(NoWindowManager, LongTitlesAreCut)
{
    XTestClient::WindowOptions o;
    const xcb_window_t w = client.window({20, 20, 50, 50}, o);
    // Each x is one byte and one character, so the expected 255 is the same in either count.
    client.setTitle(w, QByteArray(400, 'x'), true);
    const QList<WindowInfo> list = ours({w});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].title.size(), 255);
    xcb_destroy_window(client.c, w);
    client.sync();
}

TEST_F(NoWindowManager, PanelsComeInnermostAndTopMostFirstClippedToTheirParents)
{
    XTestClient::WindowOptions o;
    const xcb_window_t top = client.window({100, 100, 200, 150}, o);
    o.parent = top;
    // Child positions are relative to the parent: 10,10 inside a window at 100,100 is 110,110 on
    // the screen.
    const xcb_window_t left = client.window({10, 10, 80, 100}, o);            // lower sibling
    const xcb_window_t right = client.window({60, 20, 200, 50}, o);           // above it, sticks out
    o.map = false;
    client.window({5, 120, 50, 20}, o);                                      // hidden: not a panel
    o.map = true;
    o.parent = left;
    o.border = 1;
    const xcb_window_t inner = client.window({5, 50, 30, 20}, o);             // inside left
    (void)right;
    (void)inner;

    const QList<QRect> panels = platform->childRectsOf(top);
    // The right panel starts at 100 + 60 = 160 and the top window ends at 300, so 140 of its 200
    // pixels remain. The inner one sits at 110 + 5, 110 + 50, and its border of 1 makes 30x20 into
    // 32x22. It precedes left because it lies inside it.
    const QList<QRect> want = {
        QRect(160, 120, 140, 50), // right, cut at the top window's right edge
        QRect(115, 160, 32, 22),  // inner, border included, placed inside left
        QRect(110, 110, 80, 100), // left
    };
    EXPECT_EQ(panels, want);
    EXPECT_TRUE(platform->childRectsOf(left).size() == 1);
    EXPECT_TRUE(platform->childRectsOf(0x7fffffff).isEmpty()) << "a window that does not exist has no panels";
    // Destroying a window also destroys its subwindows, so the panels need no calls of their own.
    xcb_destroy_window(client.c, top);
    client.sync();
}

} // namespace
