#pragma once
// The tools bar's icons: one small line drawing per tool on a 24 × 24 grid, stroked (and where a
// part is solid, filled) in the icon colour.
#include <QPainterPath>
#include <QRectF>
#include <cstdint>

class QColor;
class QPainter;

struct ToolIcon {
    QPainterPath stroke;   // drawn with a round pen
    QPainterPath fill;     // filled
};

// The drawing of `tool` (0–19) on the 24 × 24 grid; empty for other ids.
const ToolIcon& toolIcon(int32_t tool);
// Draws the icon of `tool` scaled into `box`.
void drawToolIcon(QPainter& painter, int32_t tool, const QRectF& box, const QColor& colour);
