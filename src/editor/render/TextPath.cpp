#include "editor/render/TextPath.h"

#include "common/Fonts.h"
#include "editor/model/Limits.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QCache>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <QTransform>
#include <cmath>

namespace {
// Layout happens at this pixel size without hinting and the outlines are then scaled to the em
// size: fractional sizes work, and line breaks do not depend on hinting at small sizes.
constexpr int kLayoutPixels = 256;

bool hasCombinedStyle(const QString& family)
{
    static QHash<QString, bool> known;
    auto it = known.find(family);
    if (it != known.end())
        return *it;
    bool found = false;
    for (const QString& style : QFontDatabase::styles(family))
        if (QFontDatabase::bold(family, style) && QFontDatabase::italic(family, style))
            found = true;
    known.insert(family, found);
    return found;
}
}

QString resolveFontFamily(const QString& family)
{
    static QHash<QString, QString> resolved;
    auto it = resolved.find(family);
    if (it != resolved.end())
        return *it;
    const QString use = (!family.isEmpty() && QFontDatabase::hasFamily(family)) ? family : UiFontFamilyName();
    resolved.insert(family, use);
    return use;
}

QFont annotationFont(const QString& family, bool bold, bool italic)
{
    const QString f = resolveFontFamily(family);
    if (bold && italic && !hasCombinedStyle(f))
        bold = italic = false;
    QFont font(f);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

namespace {
struct Line {
    QString text;
    double width;
};

// The laid-out lines at kLayoutPixels, wrapped at `boxW` layout pixels.
std::vector<Line> breakLines(const QString& text, const QFont& font, double boxW)
{
    std::vector<Line> lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QChar('\r'), QChar('\n'));
    for (const QString& paragraph : normalised.split(QChar('\n'))) {
        if (paragraph.isEmpty()) {
            lines.push_back({QString(), 0});
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(std::max(boxW, 1.0));
            lines.push_back({paragraph.mid(line.textStart(), line.textLength()), line.naturalTextWidth()});
        }
        layout.endLayout();
    }
    return lines;
}

QFont layoutFont(const QFont& baseFont)
{
    QFont font = baseFont;
    font.setPixelSize(kLayoutPixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

// The lines of `text` laid out in a box of `size` at the origin, each line its own outline.
TextLines layOut(const QString& text, const QFont& baseFont, double emSize, const QSizeF& size, Qt::Alignment align)
{
    TextLines laid;
    const QFont font = layoutFont(baseFont);
    const double scale = emSize / kLayoutPixels;
    const double boxW = size.width() / scale, boxH = size.height() / scale;
    const QFontMetricsF fm(font);
    const double lineStep = fm.lineSpacing();
    const std::vector<Line> lines = breakLines(text, font, boxW);
    const double blockH = lineStep * double(lines.size());
    double y = 0;
    if (align & Qt::AlignVCenter)
        y = (boxH - blockH) / 2;
    else if (align & Qt::AlignBottom)
        y = boxH - blockH;
    QTransform t;
    t.scale(scale, scale);
    for (const Line& l : lines) {
        double x = 0;
        if (align & Qt::AlignHCenter)
            x = (boxW - l.width) / 2;
        else if (align & Qt::AlignRight)
            x = boxW - l.width;
        if (!l.text.isEmpty()) {
            QPainterPath unscaled;
            unscaled.addText(QPointF(x, y + fm.ascent()), font, l.text);
            QPainterPath line = t.map(unscaled);
            if (!line.isEmpty()) {
                laid.elements += line.elementCount();
                laid.lineBounds.push_back(line.boundingRect());
                laid.bounds = laid.bounds.united(laid.lineBounds.back());
                laid.lines.push_back(std::move(line));
            }
        }
        y += lineStep;
    }
    return laid;
}

// The painter's visible area in its world coordinates (what its clip or its device covers).
QRectF visibleArea(const QPainter& p)
{
    if (p.hasClipping())
        return p.clipBoundingRect();
    const QPaintDevice* device = p.device();
    if (!device)
        return {};
    bool invertible = false;
    const QTransform inverse = p.combinedTransform().inverted(&invertible);
    if (!invertible)
        return {};
    const qreal dpr = device->devicePixelRatio();
    return inverse.mapRect(QRectF(0, 0, device->width() * dpr, device->height() * dpr));
}

// Runs `draw` for each line whose bounds, grown by `margin`, meet the visible area.
template <class Draw>
void forEachVisibleLine(QPainter& p, const TextLines& text, QPointF at, double margin, Draw draw)
{
    const QRectF visible = visibleArea(p);
    p.save();
    p.translate(at);
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const QRectF b = text.lineBounds[i].translated(at).adjusted(-margin, -margin, margin, margin);
        if (visible.isValid() && !visible.intersects(b))
            continue;
        draw(text.lines[i]);
    }
    p.restore();
}
}  // namespace

// Laying text out is the costliest step of a redraw, and texts rarely change between frames, so the
// outlines are kept per (text, font, size, box size, alignment), laid out at the origin and moved
// into place: dragging an object reuses its outlines. The cache is bounded by outline elements.
std::shared_ptr<const TextLines> textLines(const QString& fullText, const QFont& font, double emSize,
                                           const QSizeF& size, Qt::Alignment align)
{
    // Project files cut longer texts when read; laying out more would take seconds per object.
    const QString text = fullText.size() > kMaxTextUnits ? fullText.left(kMaxTextUnits) : fullText;
    if (text.isEmpty() || !(emSize > 0) || !std::isfinite(emSize) || !(size.width() > 0) || !(size.height() > 0) ||
        !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return std::make_shared<const TextLines>();
    // About 100 MB of outlines at most (an element is 24 bytes).
    static QCache<QString, std::shared_ptr<const TextLines>> cache(4 << 20);
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|")
                            .arg(font.family())
                            .arg(int(font.bold()) * 2 + int(font.italic()))
                            .arg(emSize, 0, 'g', 17)
                            .arg(size.width(), 0, 'g', 17)
                            .arg(size.height(), 0, 'g', 17)
                            .arg(int(align)) +
                        text;
    if (const auto* hit = cache.object(key))
        return *hit;
    auto laid = std::make_shared<const TextLines>(layOut(text, font, emSize, size, align));
    cache.insert(key, new std::shared_ptr<const TextLines>(laid), std::max<qint64>(1, laid->elements));
    return laid;
}

QPainterPath textPath(const QString& text, const QFont& font, double emSize, const QRectF& rect, Qt::Alignment align)
{
    if (!rect.isValid())
        return {};
    const auto laid = textLines(text, font, emSize, rect.size(), align);
    QPainterPath path;
    for (const QPainterPath& line : laid->lines)
        path.addPath(line.translated(rect.topLeft()));
    return path;
}

QRectF textBounds(const QString& text, const QFont& font, double emSize, const QRectF& rect, Qt::Alignment align)
{
    if (!rect.isValid())
        return {};
    const QRectF b = textLines(text, font, emSize, rect.size(), align)->bounds;
    return b.isNull() ? QRectF() : b.translated(rect.topLeft());
}

void fillText(QPainter& p, const TextLines& text, QPointF at, const QBrush& brush)
{
    forEachVisibleLine(p, text, at, 1, [&p, &brush](const QPainterPath& line) { p.fillPath(line, brush); });
}

void strokeText(QPainter& p, const TextLines& text, QPointF at, const QPen& pen)
{
    forEachVisibleLine(p, text, at, pen.widthF() + 1,
                       [&p, &pen](const QPainterPath& line) { p.strokePath(line, pen); });
}

QSizeF textBlockSize(const QString& fullText, const QFont& baseFont, double emSize, double wrapWidth)
{
    const QString text = fullText.size() > kMaxTextUnits ? fullText.left(kMaxTextUnits) : fullText;
    if (text.isEmpty() || !(emSize > 0) || !std::isfinite(emSize) || !std::isfinite(wrapWidth))
        return {};
    const QFont font = layoutFont(baseFont);
    const double scale = emSize / kLayoutPixels;
    const std::vector<Line> lines = breakLines(text, font, wrapWidth / scale);
    double widest = 0;
    for (const Line& l : lines)
        widest = std::max(widest, l.width);
    return QSizeF(widest * scale, QFontMetricsF(font).lineSpacing() * double(lines.size()) * scale);
}
