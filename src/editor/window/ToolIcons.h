#pragma once
// The tools bar's icons: one small line drawing per tool on a 24 × 24 grid, stroked (and where a
// part is solid, filled) in the icon colour.
#include <QPainterPath>
#include <QRectF>
#include "editor/model/ToolState.h"

class QColor;
class QPainter;

struct ToolIcon {
    QPainterPath stroke;   // drawn with a round pen
    QPainterPath fill;     // filled
};

// The drawing of `tool` on the 24 × 24 grid.
const ToolIcon& toolIcon(Tool tool);
// Draws the icon of `tool` scaled into `box`.
void drawToolIcon(QPainter& painter, Tool tool, const QRectF& box, const QColor& colour);
