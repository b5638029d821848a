#pragma once
// Geometric queries and edits of one object, all in image coordinates.
#include "editor/model/Obj.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>

// The two inner control points of the cubic Bézier from P1 = (x1, y1) to P2 = (x2, y2). With
// hasControl the handle (cx, cy) acts as a quadratic control point; without it the curve is the
// straight segment.
struct CurveControls {
    QPointF c1;
    QPointF c2;
};
CurveControls curveControls(const Obj& o);
// B(t) of that Bézier.
QPointF pointAt(const Obj& o, double t);

// The object's extent: (0, 0, 0, 0) when it has none (a Pen without points).
//   Arrow, Line: the box of the curve sampled at t = i/24, grown by 2 × width.
//   Callout: the box, extended to the tail tip when it is placed.
//   Pen: the box of the points grown by width/2.
//   other kinds: the normalised box of the two points.
QRectF bounds(const Obj& o);

// Where a callout's tail points: (cx, cy) once placed, else unplacedTailTip (a fifth of the way
// along the box and 40 pixels below it).
QPointF calloutTailTip(const Obj& o);

// True when `shadow` is set and the kind's shadow rule (Kinds.h) lets it cast one: Arrow, Line,
// Shape, Callout, Text, Step, Magnify, Image, and a Pen that is not a highlighter.
bool castsShadow(const Obj& o);
// The shadow's offset d = min(0.2 × width + 2.5, 7).
double shadowDistance(const Obj& o);

// The area the object may paint (invalidation, grown canvas): bounds plus stroke, arrow-head and
// shadow margins. Empty only when bounds are empty and the kind is not Step or Stamp (those get
// the margin around their point).
QRectF paintBounds(const Obj& o);

// Whether `point` touches the object, with `tolerance` image pixels of slack.
bool hitTest(const Obj& o, QPointF point, double tolerance);

// Adds (dx, dy) to both points, the control point and every freehand point.
void move(Obj& o, float dx, float dy);
// Maps P1, P2, the control point and every freehand point through f, then normalises box kinds.
void transform(Obj& o, const std::function<QPointF(QPointF)>& f);
// For box kinds, rewrites the points as (min x, min y) and (max x, max y); other kinds unchanged.
void normalise(Obj& o);

// The label of a step marker: number below 1 shows as 1; style 1 "A…Z, AA…", 2 lower case,
// 3 Roman numerals, anything else decimal.
QString stepLabel(int32_t number, int32_t style);
