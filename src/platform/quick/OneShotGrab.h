#pragma once
// One grab of the X screen with nothing but xcb, for the capture command's quick path: it runs
// before (and instead of) loading the GUI libraries, whose loading costs more than the grab.
//
// It only handles the plain case: every pixel of the area lies on a monitor, and the display
// uses the usual 32-bit little-endian 0x00RRGGBB pixels. Anything else returns false, and the
// caller goes the full way, which handles it and explains failures.
#include "common/png/BigBuffer.h"

struct OneShotImage {
    BigBuffer pixels; // width × height opaque 0xFFRRGGBB words, rows width × 4 bytes apart
    int width = 0;
    int height = 0;
};

// The whole virtual screen (`full`), or the rectangle x, y, w, h of it.
bool GrabScreenOnce(bool full, int x, int y, int w, int h, OneShotImage& out);
