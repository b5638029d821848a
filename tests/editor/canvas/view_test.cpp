// The canvas view: fitting, centring, the zoom limits and steps, and zooming about a point.
#include "editor/canvas/view/View.h"

#include <gtest/gtest.h>

namespace {

View viewOf(QSize image, QSize client, double scale = 1.0)
{
    View v;
    v.setDisplayScale(scale);
    v.setImageSize(image);
    v.setClientSize(client);
    return v;
}

TEST(View, FitToWindow)
{
    struct Case {
        QSize image, client;
        double scale;
        float zoom, offsetX, offsetY;
    };
    const float z4000 = 740.0f / 3000.0f;
    const Case cases[] = {
        // A large capture: limited by the height; centred across, but only 60 spare pixels down,
        // fewer than the 80 centring needs, so it sits at the margin's limit.
        {{4000, 3000}, {1200, 800}, 1.0, z4000, (1200 - 4000 * z4000) / 2, 20},
        // A small capture is never enlarged and sits in the middle.
        {{300, 200}, {1200, 800}, 1.0, 1.0f, 450, 300},
        // On a doubled display the margins double too.
        {{4000, 3000}, {1200, 800}, 2.0, 680.0f / 3000.0f, (1200 - 4000 * (680.0f / 3000.0f)) / 2, 40},
    };
    for (const Case& c : cases) {
        View v = viewOf(c.image, c.client, c.scale);
        ASSERT_TRUE(v.fitToWindow());
        EXPECT_FLOAT_EQ(v.zoom, c.zoom) << c.image.width() << " scale " << c.scale;
        EXPECT_NEAR(v.offsetX, c.offsetX, 1e-3);
        EXPECT_NEAR(v.offsetY, c.offsetY, 1e-3);
    }
    View tiny = viewOf({4000, 3000}, {9, 800});
    EXPECT_FALSE(tiny.fitToWindow());
    EXPECT_EQ(tiny.zoom, 1.0f);
}

TEST(View, ZoomLimitsAndSteps)
{
    View v = viewOf({1000, 1000}, {800, 600});
    v.zoomTo(100, {0, 0});
    EXPECT_EQ(v.zoom, kViewMaxZoom);
    EXPECT_FALSE(v.zoomStep(true)) << "no step past 16";
    v.zoomTo(0.0001f, {0, 0});
    EXPECT_EQ(v.zoom, kViewMinZoom);
    EXPECT_FALSE(v.zoomStep(false));

    struct Step {
        float from;
        bool in;
        float to;
    };
    for (const Step& s : {Step{1.0f, true, 1.5f}, Step{1.0f, false, 0.75f}, Step{0.7f, true, 0.75f},
                          Step{0.7f, false, 0.67f}, Step{0.0505f, true, 0.1f}, Step{15.9f, true, 16.0f}}) {
        v.zoomTo(s.from, v.centre());
        ASSERT_TRUE(v.zoomStep(s.in)) << s.from;
        EXPECT_FLOAT_EQ(v.zoom, s.to) << s.from << (s.in ? " in" : " out");
    }
}

TEST(View, ZoomKeepsThePointUnderTheAnchor)
{
    View v = viewOf({4000, 3000}, {800, 600});
    v.offsetX = -1000;
    v.offsetY = -700;
    const QPointF anchor(300, 200);
    const QPointF before = v.toImage(anchor);
    v.zoomTo(v.zoom * kWheelZoomFactor, anchor);
    EXPECT_NEAR(v.toImage(anchor).x(), before.x(), 1e-3);
    EXPECT_NEAR(v.toImage(anchor).y(), before.y(), 1e-3);
    // Until the image is smaller than the window: then it is centred instead.
    v.zoomTo(0.05f, anchor);
    EXPECT_FLOAT_EQ(v.offsetX, (800 - 4000 * 0.05f) / 2);
}

TEST(View, ClampKeepsTheImageInSightAndScrollRangesMatch)
{
    View v = viewOf({2000, 1000}, {800, 600});
    v.scrollBy(5000, 5000);
    EXPECT_EQ(v.offsetX, 40);
    EXPECT_EQ(v.offsetY, 40);
    v.scrollBy(-10000, -10000);
    EXPECT_EQ(v.offsetX, 800 - 2000 - 40);
    EXPECT_EQ(v.offsetY, 600 - 1000 - 40);
    const ScrollRange h = v.horizontalRange();
    EXPECT_EQ(h.minimum, -40);
    EXPECT_EQ(h.maximum, 2000 + 40 - 800);
    EXPECT_EQ(h.page, 800);
    v.zoomTo(0.1f, v.centre());
    EXPECT_EQ(v.horizontalRange().minimum, v.horizontalRange().maximum) << "centred: nothing to scroll";
}

} // namespace
