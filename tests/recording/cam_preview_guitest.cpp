// The webcam preview window: it sits over the circle's place, shows a dim disc until the camera
// delivers and then the camera's picture, nothing while the circle is hidden, and lets clicks
// through to the window beneath. Runs on its own display with FFmpeg's test picture as camera.
#include "media/Camera.h"
#include "media/WebcamOverlay.h"
#include "recording/windows/OVCamPreview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/ScreenPlatform.h"
#include "platform/XTestClient.h"

namespace {

uint32_t At(const QImage& img, int x, int y) { return img.pixel(x, y); } // premultiplied ARGB

class ClickCounter : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(CamPreview, ShowsWhereTheCircleGoesAndWhatTheCameraSees)
{
    const QRect area(100, 80, 800, 600);
    CameraCapture camera;
    OVCamPreview preview(&camera);
    preview.place(area, 1.0, 22, 0);
    const QRect expected = WebcamPreviewRect(area, 1.0, 22, 0);
    EXPECT_EQ(preview.geometry(), expected);
    preview.show();
    ASSERT_TRUE(WaitUntil([&] { return preview.windowHandle() && preview.windowHandle()->isExposed(); }));
    EXPECT_EQ(preview.geometry(), expected);
    EXPECT_NE(QApplication::activeWindow(), &preview) << "never takes the focus";

    // No camera picture yet: the dim placeholder disc, transparent corners.
    const int side = expected.width(), mid = side / 2;
    ASSERT_TRUE(WaitUntil([&] { return preview.picture().width() == side; }));
    EXPECT_EQ(At(preview.picture(), mid, mid), qPremultiply(0xA01E1E1Eu));
    EXPECT_EQ(qAlpha(At(preview.picture(), 0, 0)), 0);

    // The camera delivers: the circle with its picture (FFmpeg's test picture is colourful).
    CameraOptions o;
    o.deviceId = QStringLiteral("lavfi:testsrc2");
    ASSERT_TRUE(camera.open(o)) << camera.errorText().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return qAlpha(At(preview.picture(), mid, mid)) == 255; }));
    EXPECT_EQ(qAlpha(At(preview.picture(), 0, 0)), 0);
    EXPECT_EQ(At(preview.picture(), mid, 2), 0xFFFFFFFFu) << "the ring at the top of the circle";

    // Hidden during a recording: nothing at all.
    preview.setOverlayVisible(false);
    EXPECT_EQ(qAlpha(At(preview.picture(), mid, mid)), 0);
    preview.setOverlayVisible(true);
    EXPECT_EQ(qAlpha(At(preview.picture(), mid, mid)), 255);
    camera.close();
}

TEST(CamPreview, HiddenCircleLeavesTheScreenBeneathInSight)
{
    // Without a compositor (Xvfb) a window's transparent pixels do not show what lies beneath:
    // while the circle is hidden the window must not be on screen at all, and it comes back with
    // the circle unless its owner hid it meanwhile.
    XTestClient x;
    ASSERT_TRUE(x.ok());
    std::unique_ptr<ScreenPlatform> platform = CreateScreenPlatform();
    const QRect area(60, 40, 600, 450);
    XTestClient::WindowOptions o;
    o.background = 0x3366AA;
    o.overrideRedirect = true;
    x.window(area, o);

    OVCamPreview preview(nullptr);
    preview.place(area, 1.0, 30, 0);
    preview.show();
    const QPoint centre = preview.geometry().center();
    const auto screenAtCentre = [&] {
        const Result<Raster> g = platform->grabScreen(QRect(centre, QSize(1, 1)), false);
        return g.ok() ? g.value.pixel(0, 0) & 0xFFFFFFu : 0xBAD;
    };
    // The placeholder disc is on screen over the blue.
    ASSERT_TRUE(WaitUntil([&] { return preview.windowHandle() && preview.windowHandle()->isExposed(); }));
    ASSERT_TRUE(WaitUntil([&] { return screenAtCentre() != 0x3366AAu; }));

    preview.setOverlayVisible(false);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(WaitUntil([&] { return screenAtCentre() == 0x3366AAu; })) << std::hex << screenAtCentre();
    preview.setOverlayVisible(true);
    EXPECT_TRUE(preview.isVisible());
    EXPECT_TRUE(WaitUntil([&] { return screenAtCentre() != 0x3366AAu; }));

    // Hidden by its owner while the circle was hidden: it stays hidden.
    preview.setOverlayVisible(false);
    preview.hide();
    preview.setOverlayVisible(true);
    EXPECT_FALSE(preview.isVisible());
    preview.show();
    EXPECT_TRUE(preview.isVisible());
}

TEST(CamPreview, ClicksReachTheWindowBeneath)
{
    XTestClient x;
    ASSERT_TRUE(x.ok());
    ClickCounter below;
    below.setGeometry(50, 50, 600, 500);
    below.show();
    ASSERT_TRUE(WaitUntil([&] { return below.windowHandle() && below.windowHandle()->isExposed(); }));

    OVCamPreview preview(nullptr);
    preview.place(QRect(50, 50, 600, 500), 1.0, 30, 3);
    preview.show();
    ASSERT_TRUE(WaitUntil([&] { return preview.windowHandle() && preview.windowHandle()->isExposed(); }));
    ASSERT_TRUE(below.geometry().contains(preview.geometry()));

    const QPoint centre = preview.geometry().center();
    x.warpPointer(centre.x(), centre.y());
    xcb_test_fake_input(x.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, x.root, 0, 0, 0);
    xcb_test_fake_input(x.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, x.root, 0, 0, 0);
    x.sync();
    EXPECT_TRUE(WaitUntil([&] { return below.presses == 1; }));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
