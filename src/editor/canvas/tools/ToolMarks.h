#pragma once
// The colours of the marks the tools paint over the picture, the same in both palettes
// (0xAARRGGBB).
#include <cstdint>

// Crop: the shade outside the rectangle, its rule-of-thirds lines, its border, its handles
// (accent edge, white inside) and the size label (white on a dark box).
constexpr uint32_t kCanvasCropShade = 0x8C000000;
constexpr uint32_t kCanvasCropThirds = 0x6EFFFFFF;
constexpr uint32_t kCanvasCropBorder = 0xFFFFFFFF;
constexpr uint32_t kCanvasHandleFill = 0xFFFFFFFF;
constexpr uint32_t kCanvasLabelBackground = 0xC8141414;
constexpr uint32_t kCanvasLabelText = 0xFFFFFFFF;
// The accent of the canvas's own marks: the rubber band's edge and the crop handles' edges.
constexpr uint32_t kCanvasAccent = 0xFF1E88E5;
constexpr uint32_t kCanvasRubberBandFill = 0x281E88E5;
// The strip a cut removes.
constexpr uint32_t kCanvasCutStrip = 0x5AE53935;
// A selection being drawn: a white line under a black dashed one, seen on any picture.
constexpr uint32_t kCanvasSelectionUnder = 0xFFFFFFFF;
constexpr uint32_t kCanvasSelectionDashes = 0xFF000000;
// The eraser's outline: a dark circle inside a light one.
constexpr uint32_t kCanvasEraserInner = 0xC8000000;
constexpr uint32_t kCanvasEraserOuter = 0xC8FFFFFF;
