#pragma once
// Text as vector outlines. Annotation text is always added to a path and filled (or stroked for a
// halo), never drawn as bitmap text, so it scales with the view and looks the same in every output.
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The family itself when it is installed, else the interface family.
QString resolveFontFamily(const QString& family);
// A font of that family with bold/italic; when both are asked for and the family has no style that
// is both, the regular style is used instead of a synthesised one.
QFont annotationFont(const QString& family, bool bold, bool italic);

// `text` laid out in `rect` at em size `emSize` (image pixels): '\n' starts a new line, long lines
// wrap at word boundaries (or anywhere when a word does not fit), each line aligned horizontally
// and the block vertically as `align` says (left/top or centre/centre in practice). Lines that
// overflow the rectangle are kept. Empty when the text or the size is empty. Only the first
// kMaxTextUnits units are laid out (editor/model/Limits.h).
QPainterPath textPath(const QString& text, const QFont& font, double emSize, const QRectF& rect,
                      Qt::Alignment align);

// The size `text` takes when laid out as textPath does, wrapped at `wrapWidth` image pixels
// (use a huge width for the unwrapped size): the widest line and the height of all lines.
QSizeF textBlockSize(const QString& text, const QFont& font, double emSize, double wrapWidth);
