#include "common/dialogs/ColorPicker.h"

#include <algorithm>

const std::array<uint32_t, 32> kPickerPalette = {
    0xFFFFFFFF, 0xFFD9D9D9, 0xFFBFBFBF, 0xFF8C8C8C, 0xFF595959, 0xFF333333, 0xFF1A1A1A, 0xFF000000,
    0xFFE53935, 0xFFFB8C00, 0xFFFDD835, 0xFF43A047, 0xFF00ACC1, 0xFF1E88E5, 0xFF8E24AA, 0xFFD81B60,
    0xFFEF9A9A, 0xFFFFCC80, 0xFFFFF59D, 0xFFA5D6A7, 0xFF80DEEA, 0xFF90CAF9, 0xFFCE93D8, 0xFFF48FB1,
    0xFFB71C1C, 0xFFE65100, 0xFFF9A825, 0xFF1B5E20, 0xFF006064, 0xFF0D47A1, 0xFF4A148C, 0xFF880E4F,
};

namespace {
std::array<uint32_t, 8> g_recent{};
}

void RememberColor(uint32_t argb)
{
    auto it = std::find(g_recent.begin(), g_recent.end(), argb);
    if (it == g_recent.end())
        it = g_recent.end() - 1;   // not found: the oldest slot is dropped
    std::rotate(g_recent.begin(), it, it + 1);
    g_recent[0] = argb;
}

std::array<uint32_t, 8> RecentColors() { return g_recent; }

bool PickColor(QWidget*, QPoint, uint32_t&, bool) { return false; }
