#pragma once
// Text as vector outlines. Annotation text is always added to a path and filled (or stroked for a
// halo), never drawn as bitmap text, so it scales with the view and looks the same in every output.
#include <QBrush>
#include <QFont>
#include <QPen>
#include <QPainterPath>
#include <QRectF>
#include <QtGlobal>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

// The family itself when it is installed, else the interface family.
QString resolveFontFamily(const QString& family);
// A font of that family with bold/italic; when both are asked for and the family has no style that
// is both, the regular style is used instead of a synthesised one.
QFont annotationFont(const QString& family, bool bold, bool italic);

// Text laid out line by line, each line's outline at the origin of its box. Drawing goes a line at
// a time: the rasteriser's work on one path grows much faster than the path (a page of text as a
// single path takes seconds to fill, line by line a few dozen milliseconds), and lines outside
// the painter's visible area are skipped.
struct TextLines {
    std::vector<QPainterPath> lines;   // non-empty outlines, top to bottom
    std::vector<QRectF> lineBounds;    // the bounding rectangle of each line
    QRectF bounds;                     // of all lines; null when there are none
    qint64 elements = 0;               // outline elements of all lines
};

// `text` laid out in a box of `size` at em size `emSize` (image pixels): '\n' starts a new line,
// long lines wrap at word boundaries (or anywhere when a word does not fit), each line aligned
// horizontally and the block vertically as `align` says (left/top or centre/centre in practice).
// Lines that overflow the box are kept. Empty when the text or the size is empty. Only the first
// kMaxTextUnits units are laid out (editor/model/Limits.h). Kept in a process-wide cache, so
// asking again for the same text, font, size and box returns the same lines without laying out.
std::shared_ptr<const TextLines> textLines(const QString& text, const QFont& font, double emSize,
                                           const QSizeF& size, Qt::Alignment align);
// Fills (or strokes) the lines placed with their box's top-left at `at`, one line at a time.
void fillText(QPainter& p, const TextLines& text, QPointF at, const QBrush& brush);
void strokeText(QPainter& p, const TextLines& text, QPointF at, const QPen& pen);

// The same text as one path placed in `rect`, and its bounding rectangle.
QPainterPath textPath(const QString& text, const QFont& font, double emSize, const QRectF& rect,
                      Qt::Alignment align);
QRectF textBounds(const QString& text, const QFont& font, double emSize, const QRectF& rect, Qt::Alignment align);

// The size `text` takes when laid out as textPath does, wrapped at `wrapWidth` image pixels
// (use a huge width for the unwrapped size): the widest line and the height of all lines.
QSizeF textBlockSize(const QString& text, const QFont& font, double emSize, double wrapWidth);
