#pragma once
// Geometry of the recorder: the recorded area as picked, the bar's buttons and size, where the bar
// goes, and how much of a rectangle lies on the monitors. Plain functions of rectangles in
// device pixels (virtual-screen coordinates); every length of the bar is scaled by the UI scale.
#include <QList>
#include <QRect>

// The area as recorded: an odd width loses its rightmost column, an odd height its bottom row;
// empty when either side is 15 or less (too small to record).
QRect RecordableArea(const QRect& picked);

// Bar buttons 0-6: record, pause/resume, stop, close/discard, microphone, speaker, camera.
constexpr int kBarButtons = 7;
enum BarButton { BarRecord = 0, BarPause, BarStop, BarClose, BarMic, BarSpeaker, BarCamera };
int Scaled(int n, double ui);
// Button i's square, in bar coordinates.
QRect BarButtonRect(int i, double ui);
// The button at a point of the bar, or -1.
int BarButtonAt(QPoint p, double ui);
QSize BarSize(double ui);

// The share of r lying on the monitors (0 for an empty rectangle).
double VisibleFraction(const QRect& r, const QList<QRect>& monitors);

// The bar's x centred under the area within the work area (margins kept).
int BarX(const QRect& area, const QRect& work, int barWidth, double ui);
// Where a new bar goes: below the area, else above it, else inside it near its bottom; always
// within the work area of the monitor chosen by the caller.
QPoint PlanBarPosition(const QRect& area, const QRect& work, QSize bar, double ui);
// Where a bar that went off the monitors is brought back to: centred under the area, at the
// bottom of the work area.
QPoint RepairedBarPosition(const QRect& area, const QRect& work, QSize bar, double ui);
