#pragma once
// Where the webcam circle goes in a recorded frame, and drawing it there. Pure functions on
// pixel buffers: the recording worker calls them for every frame, the preview window on its own
// picture; nothing here touches a window or the camera.
#include <QRect>

#include <cstdint>

// A picture of 32-bit words 0xAARRGGBB (bytes B, G, R, A), premultiplied alpha; grabbed screen
// frames are the opaque case. Rows `strideBytes` apart, top row first.
struct PixelView {
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int strideBytes = 0;
};

// The same for a picture that is only read.
struct ConstPixelView {
    const uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int strideBytes = 0;
};

// The circle's place (a square of side = diameter) inside a frame of frameWidth × frameHeight
// output pixels. camSize: percentage of the frame's shorter side (limited to 10–50; 16, 22 and
// 30 are the menu's sizes); camPos: 0 bottom right, 1 bottom left, 2 top right, 3 top left (any
// other value counts as 3). Never smaller than 64 pixels; the margin to the frame's edges is 8
// pixels on small frames and 1/40 of the shorter side otherwise.
QRect WebcamRect(int frameWidth, int frameHeight, int camSize, int camPos);

// The width of the white ring around a circle of diameter d.
int WebcamRingWidth(int diameter);

// Draws the camera picture as a circle of `diameter` with its bounding square's top-left at
// (x, y) into `target`, anti-aliased: first a soft shadow (the same disc, black at alpha 0x46,
// 2 pixels right and 4 down), then the picture's centred square (side = its shorter side)
// scaled bilinearly into the disc, then a white ring of WebcamRingWidth centred on the disc's
// edge. The circle may lie partly or wholly outside the target: only the pixels it covers inside
// the target change. `picture` is read only; an empty picture draws nothing.
void DrawWebcamCircle(const PixelView& target, int x, int y, int diameter, const ConstPixelView& picture);

// The on-screen square of the preview window that shows where the circle will be: `area` is the
// recorded screen area, `outputScale` (≤ 1) the factor from screen to output pixels. The square
// is the circle's bounding square in screen pixels, grown by 2 on the left and top and by 4 on
// the right and bottom (room for the ring and the shadow).
QRect WebcamPreviewRect(const QRect& area, double outputScale, int camSize, int camPos);
