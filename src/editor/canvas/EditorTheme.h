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

// The colour of `role` in the light or dark palette (always opaque).
QColor themeColour(ThemeRole role, bool dark);
// The status bar's top rule.
QColor statusRuleColour(bool dark);
