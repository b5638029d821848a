#pragma once
// Selection decorations: the handles of an object and the outlines and handles the canvas draws
// over selected objects.
#include "editor/model/Obj.h"

#include <QPointF>
#include <cstdint>
#include <vector>

class QPainter;

// The object's handles in image coordinates. Arrow, Line: P1 (0), P2 (1), the curve midpoint (2).
// Others: the eight points of the bounds clockwise from the top-left (0–7); a Callout adds its tail
// (8). Step and Stamp list all eight too, so indices mean the same for every box kind, but only the
// corners are shown and grabbed: see isHandleShown.
std::vector<QPointF> handlesOf(const Obj& object);
bool isHandleShown(const Obj& object, int index);

// Selection outlines and handles, drawn on a painter in screen coordinates (no world transform):
// image point p is at p × zoom + offset. `displayScale` is the UI scale (DPI / 96).
void drawSelection(QPainter& painter, const std::vector<Obj>& objects, const std::vector<int32_t>& selection,
                   double zoom, QPointF offset, double displayScale = 1.0);
