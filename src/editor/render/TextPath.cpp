#include "editor/render/TextPath.h"

#include "common/Fonts.h"
#include "editor/model/Limits.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QCache>
#include <QHash>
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

QPainterPath layOut(const QString& text, const QFont& baseFont, double emSize, const QRectF& rect, Qt::Alignment align)
{
    QPainterPath path;
    const QFont font = layoutFont(baseFont);
    const double scale = emSize / kLayoutPixels;
    const double boxW = rect.width() / scale, boxH = rect.height() / scale;
    const QFontMetricsF fm(font);
    const double lineStep = fm.lineSpacing();
    const std::vector<Line> lines = breakLines(text, font, boxW);
    const double blockH = lineStep * double(lines.size());
    double y = 0;
    if (align & Qt::AlignVCenter)
        y = (boxH - blockH) / 2;
    else if (align & Qt::AlignBottom)
        y = boxH - blockH;
    QPainterPath unscaled;
    for (const Line& l : lines) {
        double x = 0;
        if (align & Qt::AlignHCenter)
            x = (boxW - l.width) / 2;
        else if (align & Qt::AlignRight)
            x = boxW - l.width;
        if (!l.text.isEmpty())
            unscaled.addText(QPointF(x, y + fm.ascent()), font, l.text);
        y += lineStep;
    }
    QTransform t;
    t.translate(rect.left(), rect.top());
    t.scale(scale, scale);
    return t.map(unscaled);
}
}  // namespace

// Laying text out is the costliest step of a redraw, and texts rarely change between frames, so the
// outlines are kept per (text, font, size, box size, alignment), laid out at the origin and moved
// into place: dragging an object reuses its outlines.
QPainterPath textPath(const QString& fullText, const QFont& font, double emSize, const QRectF& rect,
                      Qt::Alignment align)
{
    // Project files cut longer texts when read; laying out more would take seconds per object.
    const QString text = fullText.size() > kMaxTextUnits ? fullText.left(kMaxTextUnits) : fullText;
    if (text.isEmpty() || !(emSize > 0) || !std::isfinite(emSize) || !rect.isValid() ||
        !std::isfinite(rect.width()) || !std::isfinite(rect.height()))
        return {};
    static QCache<QString, QPainterPath> cache(512);
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|")
                            .arg(font.family())
                            .arg(int(font.bold()) * 2 + int(font.italic()))
                            .arg(emSize, 0, 'g', 17)
                            .arg(rect.width(), 0, 'g', 17)
                            .arg(rect.height(), 0, 'g', 17)
                            .arg(int(align)) +
                        text;
    if (const QPainterPath* hit = cache.object(key))
        return hit->translated(rect.topLeft());
    QPainterPath* laid = new QPainterPath(layOut(text, font, emSize, QRectF(QPointF(0, 0), rect.size()), align));
    const QPainterPath result = laid->translated(rect.topLeft());
    cache.insert(key, laid);
    return result;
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
