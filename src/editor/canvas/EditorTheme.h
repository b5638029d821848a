#pragma once
// The editor's light and dark palettes: 18 roles, chosen by the DarkMode setting.
#include "editor/canvas/tools/ToolMarks.h"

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
// The marks the tools paint over the picture (crop, rubber band, strip, selection, eraser) are
// in editor/canvas/tools/ToolMarks.h.

// The colour of `role` in the light or dark palette (always opaque).
QColor themeColour(ThemeRole role, bool dark);
// The status bar's top rule.
QColor statusRuleColour(bool dark);
