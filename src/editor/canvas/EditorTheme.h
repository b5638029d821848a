#pragma once
// The editor's light and dark palettes: 18 roles, chosen by the DarkMode setting.
#include <QColor>
#include <array>
#include <cstdint>

enum class ThemeRole {
    CanvasBackground = 0,
    ToolsBackground,
    Separator,
    ToolLabel,
    ToolIcon,
    SelectedToolBackground,
    SelectedToolForeground,
    ToolHover,
    StripBackground,
    StripTile,
    StripTileHover,
    StripText,
    PropsButton,
    PropsButtonBorder,
    PropsButtonText,
    PaneBackground,
    ControlText,
    EditBackground,
};
constexpr int kThemeRoleCount = 18;

// Colours the canvas draws over and around the picture, the same in both palettes (0xAARRGGBB).
// The transparency pattern: white with light grey squares.
constexpr uint32_t kCanvasCheckerLight = 0xFFFFFFFF;
constexpr uint32_t kCanvasCheckerDark = 0xFFE6E6E6;
// The in-place text editor: dark text on ivory, whatever the picture beneath.
constexpr uint32_t kCanvasTextEditBackground = 0xFFFFFFF0;
constexpr uint32_t kCanvasTextEditText = 0xFF141414;
// The shadow under the image, lighter under a canvas that objects grew beyond the image.
constexpr uint32_t kCanvasImageShadow = 0x28000000;
constexpr uint32_t kCanvasGrownShadow = 0x1C000000;
// The dashed edge of the image inside a grown canvas.
constexpr uint32_t kCanvasImageEdge = 0xC84F5BEA;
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

// The colour of `role` in the light or dark palette (always opaque).
QColor themeColour(ThemeRole role, bool dark);
// The status bar's top rule.
QColor statusRuleColour(bool dark);
