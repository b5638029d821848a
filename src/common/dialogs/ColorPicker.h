#pragma once
// The colour picker pop-up: 32 fixed colours, the 8 most recently chosen ones, an optional
// "No color" and "More colors…" (the toolkit's colour dialog).
#include <QPoint>
#include <QSize>
#include <array>
#include <cstdint>

class QWidget;

// The fixed palette, 4 rows of 8, as 0xAARRGGBB.
extern const std::array<uint32_t, 32> kPickerPalette;

// Opens the picker with its top-left corner at `screenPoint` (moved left / up to stay on that
// point's monitor) and runs it modally. True when a colour was chosen: it is written to `argb`
// ("No color", offered only when `allowNone`, writes 0) and remembered as a recent colour.
// False when the picker was dismissed (click outside, Escape, right button, focus lost).
bool PickColor(QWidget* owner, QPoint screenPoint, uint32_t& argb, bool allowNone);

// Puts a colour at the front of the recent colours (the eyedropper uses it too). Process-wide,
// not saved.
void RememberColor(uint32_t argb);
// The recent colours, most recent first; 0 marks an empty slot.
std::array<uint32_t, 8> RecentColors();

// For tests: where a picker of `size` opens for `point`, and the centres of a swatch (0–39) and
// of the buttons (-1 "No color", -2 "More colors…") in the pop-up's own coordinates.
namespace ColorPickerTesting {
QPoint placeForTest(QPoint point, QSize size);
QPoint swatchCentre(int index);
QPoint buttonCentre(int index);
void clearRecent();
}
