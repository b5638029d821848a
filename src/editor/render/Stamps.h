#pragma once
// The sixteen stamp pictures (Obj::stamp), drawn as vector shapes fitted in a square.
#include <QRectF>

class QPainter;

// One stamp picture (0–15) fitted in `box`; every colour at the given opacity. Other numbers draw
// nothing.
void drawStamp(QPainter& painter, int stamp, const QRectF& box, double opacity);
