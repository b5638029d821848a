/*
 * Serves the editor's colours from two constant tables, one per palette, indexed by the numeric
 * value of the role.
 */
#include "editor/canvas/EditorTheme.h"

namespace {

// Entries stand in ThemeRole order, here and in kDark; a role inserted into the enum needs its
// colour at the same position in both.
constexpr std::array<uint32_t, kThemeRoleCount> kLight{
    0xFFE2E4E9, 0xFFF6F7F9, 0xFFDADCE2, 0xFF3C3C42, 0xFF3C4048, 0xFFD6E6FC, 0xFF1565C0, 0xFFE8EAEF, 0xFFECEEF2,
    0xFFF8F9FB, 0xFFFFFFFF, 0xFF464850, 0xFFFAFAFC, 0xFFBEC0C6, 0xFF1E1E1E, 0xFFF6F7F9, 0xFF3C3C42, 0xFFFFFFFF,
};
constexpr std::array<uint32_t, kThemeRoleCount> kDark{
    0xFF1E1F22, 0xFF2B2D31, 0xFF3E4046, 0xFFDCDEE4, 0xFFD2D4DA, 0xFF264670, 0xFF8CBEFF, 0xFF3A3C42, 0xFF242529,
    0xFF34363B, 0xFF42444A, 0xFFCDCFD5, 0xFF37393E, 0xFF54565C, 0xFFE4E4E8, 0xFF2B2D31, 0xFFDCDEE4, 0xFF202124,
};

} // namespace

QColor themeColour(ThemeRole role, bool dark)
{
    const auto& palette = dark ? kDark : kLight;
    return QColor::fromRgba(palette[size_t(role)]);
}

QColor statusRuleColour(bool dark) { return dark ? QColor(62, 64, 70) : QColor(218, 220, 226); }
