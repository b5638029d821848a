// The webcam circle's place in a frame and its drawing: exact pixels at the centre, the ring and
// the shadow, nothing touched outside its reach or outside the frame, the picture's centred
// square the right way up.
#include "media/WebcamOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(WebcamRect, PlacesTheCircle)
{
    struct Case {
        int w, h, size, pos;
        QRect expected;
    };
    const Case cases[] = {
        {1920, 1080, 22, 0, QRect(1920 - 237 - 27, 1080 - 237 - 27, 237, 237)},
        {1920, 1080, 22, 1, QRect(27, 1080 - 237 - 27, 237, 237)},
        {1920, 1080, 22, 2, QRect(1920 - 237 - 27, 27, 237, 237)},
        {1920, 1080, 22, 3, QRect(27, 27, 237, 237)},
        {1920, 1080, 22, 9, QRect(27, 27, 237, 237)},            // unknown corner: top left
        {640, 360, 16, 0, QRect(640 - 64 - 9, 360 - 64 - 9, 64, 64)}, // 16 × 360 < 6500: the floor
        {1080, 1920, 30, 0, QRect(1080 - 324 - 27, 1920 - 324 - 27, 324, 324)}, // portrait
        {300, 200, 30, 3, QRect(8, 8, 64, 64)},                  // small frame: margin 8
        {1000, 1000, 5, 3, QRect(25, 25, 100, 100)},            // size limited to 10
        {1000, 1000, 90, 3, QRect(25, 25, 500, 500)},           // and to 50
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebcamRect(c.w, c.h, c.size, c.pos), c.expected)
            << c.w << "x" << c.h << " size " << c.size << " pos " << c.pos;
}

TEST(WebcamRect, PreviewCoversTheCircleOnScreen)
{
    // Output equal to the area: the circle's square grown by 2 (left, top) and 4 (right, bottom).
    EXPECT_EQ(WebcamPreviewRect(QRect(100, 200, 1920, 1080), 1.0, 22, 0),
              QRect(100 + 1656 - 2, 200 + 816 - 2, 243, 243));
    // A 4K area recorded at half size: the output circle maps back to screen pixels.
    EXPECT_EQ(WebcamPreviewRect(QRect(0, 0, 3840, 2160), 0.5, 22, 3), QRect(27 * 2 - 2, 27 * 2 - 2, 480, 480));
    // A tiny area counts as 16 pixels per side at least.
    EXPECT_EQ(WebcamPreviewRect(QRect(50, 60, 10, 10), 1.0, 22, 3), QRect(50 + 8 - 2, 60 + 8 - 2, 70, 70));
}

uint32_t Channel(uint32_t p, int shift) { return p >> shift & 0xFF; }

// A target inside a larger buffer, so that writes beyond its edges land on guard pixels.
struct Canvas {
    static constexpr int kGuard = 8;
    static constexpr uint32_t kGuardColour = 0x12345678u;
    int w, h, stride;
    std::vector<uint32_t> buf;
    Canvas(int width, int height, uint32_t fill)
        : w(width), h(height), stride(width + 2 * kGuard), buf(size_t(stride) * (height + 2 * kGuard), kGuardColour)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y) = fill;
    }
    uint32_t& at(int x, int y) { return buf[size_t(y + kGuard) * stride + x + kGuard]; }
    PixelView view() { return {&at(0, 0), w, h, stride * 4}; }
    bool guardsIntact() const
    {
        for (int y = 0; y < h + 2 * kGuard; ++y)
            for (int x = 0; x < stride; ++x) {
                const bool inside = y >= kGuard && y < h + kGuard && x >= kGuard && x < w + kGuard;
                if (!inside && buf[size_t(y) * stride + x] != kGuardColour)
                    return false;
            }
        return true;
    }
};

struct Picture {
    int w, h;
    std::vector<uint32_t> px;
    ConstPixelView view() const { return {px.data(), w, h, w * 4}; }
};

Picture Uniform(int w, int h, uint32_t colour) { return {w, h, std::vector<uint32_t>(size_t(w) * h, colour)}; }

TEST(DrawWebcamCircle, ExactPixelsAndNothingOutsideItsReach)
{
    constexpr int kD = 64; // ring width 2
    constexpr uint32_t kCam = 0xFF20A040u;
    struct Case {
        const char* what;
        int x, y;
        uint32_t background; // opaque screen frame, or the preview's transparent picture
    };
    const Case cases[] = {
        {"inside", 40, 30, 0xFF404040u},
        {"inside, transparent target", 40, 30, 0x00000000u},
        {"off the left and top", -30, -20, 0xFF404040u},
        {"off the right and bottom", 200 - 40, 120 - 20, 0xFF404040u},
        {"wholly outside", 300, 300, 0xFF404040u},
        {"wholly outside, above left", -kD - 6, -kD - 6, 0xFF404040u},
    };
    Picture cam = Uniform(48, 36, kCam);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(200, 120, c.background);
        DrawWebcamCircle(canvas.view(), c.x, c.y, kD, cam.view());
        EXPECT_TRUE(canvas.guardsIntact());

        const double cx = c.x + kD / 2.0, cy = c.y + kD / 2.0;
        const uint32_t shadowed = c.background ? 0xFF000000u | (0x40 * (255 - 0x46) + 127) / 255 * 0x010101u
                                               : 0x46000000u;
        for (int y = 0; y < canvas.h; ++y)
            for (int x = 0; x < canvas.w; ++x) {
                const uint32_t p = canvas.at(x, y);
                const double dist = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                const double shadowDist = std::hypot(x + 0.5 - cx - 2, y + 0.5 - cy - 4);
                if (dist <= kD / 2.0 - 2) { // well inside the ring: the camera picture alone
                    ASSERT_EQ(p, kCam) << x << "," << y;
                } else if (dist > kD / 2.0 + 2 && shadowDist > kD / 2.0 + 1) { // beyond every layer
                    ASSERT_EQ(p, c.background) << x << "," << y;
                } else if (dist > kD / 2.0 + 2 && shadowDist < kD / 2.0 - 1) { // the shadow alone
                    ASSERT_EQ(p, shadowed) << x << "," << y;
                } else if (std::abs(dist - kD / 2.0) < 0.4) { // on the edge: the white ring
                    ASSERT_EQ(p, 0xFFFFFFFFu) << x << "," << y;
                }
                // Every pixel stays valid premultiplied colour.
                ASSERT_LE(Channel(p, 16), Channel(p, 24));
                ASSERT_LE(Channel(p, 8), Channel(p, 24));
                ASSERT_LE(Channel(p, 0), Channel(p, 24));
            }
    }
}

TEST(DrawWebcamCircle, UsesThePicturesCentredSquare)
{
    // Landscape and portrait pictures whose outer bands (left and right, or top and bottom) are
    // red and blue: none of it may reach the circle.
    constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
    for (bool landscape : {true, false}) {
        SCOPED_TRACE(landscape ? "4:3" : "3:4");
        const int w = landscape ? 80 : 60, h = landscape ? 60 : 80;
        Picture cam = Uniform(w, h, kGreen);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int along = landscape ? x : y;
                if (along < 10)
                    cam.px[size_t(y) * w + x] = kRed;
                else if (along >= 70)
                    cam.px[size_t(y) * w + x] = kBlue;
            }
        for (int d : {45, 64, 150}) { // shrunk, close to, and enlarged from the 60-pixel square
            Canvas canvas(d + 20, d + 20, 0xFF404040u);
            DrawWebcamCircle(canvas.view(), 5, 5, d, cam.view());
            for (int y = 0; y < canvas.h; ++y)
                for (int x = 0; x < canvas.w; ++x) {
                    const uint32_t p = canvas.at(x, y);
                    // Green, white, grey and black mix with red equal to blue.
                    ASSERT_EQ(Channel(p, 16), Channel(p, 0)) << "d " << d << " at " << x << "," << y;
                }
        }
    }
}

TEST(DrawWebcamCircle, PictureIsNeitherMirroredNorFlipped)
{
    // Quadrants: red top left, green top right, blue bottom left, white bottom right.
    const int n = 40;
    Picture cam = Uniform(n, n, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            cam.px[size_t(y) * n + x] = y < n / 2 ? (x < n / 2 ? 0xFFFF0000u : 0xFF00FF00u)
                                                  : (x < n / 2 ? 0xFF0000FFu : 0xFFFFFFFFu);
    const int d = 120;
    Canvas canvas(d, d, 0xFF000000u);
    DrawWebcamCircle(canvas.view(), 0, 0, d, cam.view());
    EXPECT_EQ(canvas.at(d / 2 - 25, d / 2 - 25), 0xFFFF0000u);
    EXPECT_EQ(canvas.at(d / 2 + 25, d / 2 - 25), 0xFF00FF00u);
    EXPECT_EQ(canvas.at(d / 2 - 25, d / 2 + 25), 0xFF0000FFu);
    EXPECT_EQ(canvas.at(d / 2 + 25, d / 2 + 25), 0xFFFFFFFFu);
}

TEST(DrawWebcamCircle, EmptyPictureDrawsNothing)
{
    Canvas canvas(100, 100, 0xFF404040u);
    DrawWebcamCircle(canvas.view(), 10, 10, 64, ConstPixelView{});
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(canvas.at(x, y), 0xFF404040u);
}

} // namespace
