#pragma once
// The object renderer: how every annotation kind looks. One set of functions draws on the canvas
// (under the view's zoom and offset), into the flattened image and into thumbnails: the painter's
// world coordinates are image pixels, and the caller chooses the transform and render hints.
//
// Drawing keeps small process-wide caches (text outlines, converted effect pixels): call it on the
// UI thread only, like everything that touches documents.
//
// Colour rules shared by every kind: a colour whose alpha byte is 0 is "unset" and the part that
// uses it is skipped; in the normal pass a colour's alpha is multiplied by the object's opacity,
// in a shadow pass it becomes black with alpha A × factor × opacity.
#include "editor/model/Obj.h"
#include "editor/model/RenderHooks.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <vector>

class QPainter;

// alpha' = int(A × clamp(op, 0, 1) + 0.5), RGB unchanged.
QColor withOpacity(uint32_t argb, double opacity);
// Black with alpha int(A × factor × opacity), truncated.
QColor shadowColour(uint32_t argb, double factor, double opacity);
inline bool isColourSet(uint32_t argb) { return (argb >> 24) != 0; }

// The outline shared by shapes, callouts, text backgrounds, steps, spotlights and lenses: 0 a
// rectangle, 2 an inscribed ellipse, anything else a rounded rectangle (corner arc diameter 2r with
// r = min(w, h) / 4, at most 32; a plain rectangle when that diameter is below 2). Width and height
// are raised to at least 1 first.
QPainterPath shapePath(int style, const QRectF& box);

// Draws the object's soft shadow (two offset shadow passes, when the kind casts one) and then the
// object. Has the ObjectDrawer shape, so flatten and thumbnails can call it through RenderHooks.
void drawObject(QPainter& painter, const Obj& object, const DrawSource& source);
// A rectangle (image pixels) that holds everything drawObject paints for the object, shadow
// included; generous rather than tight. Empty when the object paints nothing.
QRectF drawnBounds(const Obj& object);
// One pass of one object: the shadow silhouette with `factor` when `shadowPass`, else the object.
void drawObjectPass(QPainter& painter, const Obj& object, const DrawSource& source, bool shadowPass,
                    double factor);
// One arrow head at `tip`, `direction` a unit vector pointing out of the line. Types: 0 none,
// 1 filled arrow, 2 dot, 3 square, 4 open chevron.
void drawHead(QPainter& painter, QPointF tip, QPointF direction, int headType, double headSize,
              const QColor& colour, double lineWidth);

// Fits a Text or Callout box to its text, as a committed in-place edit does: the text is measured
// with the object's font wrapped at the text rectangle's width ("W" when empty). A Text box
// narrows to the unwrapped width + 30 when that is less than its width and the text is one line,
// and its height becomes the measured height + 10. A Callout grows downwards when the text is
// taller than its text rectangle. The top-left corner stays; other kinds are left alone.
void fitTextBox(Obj& object);

// Installs drawObject as the process-wide drawer used by flatten and thumbnails.
void installRenderer();
