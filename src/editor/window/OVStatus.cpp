/*
 * Paints a strip of four text cells and repaints it when a text or the palette changes. The
 * setters store state and call update(); paintEvent works the cell positions out again from the
 * current width, so a resize needs no bookkeeping.
 */
#include "editor/window/OVStatus.h"

#include "common/Fonts.h"
#include "editor/window/EditorTheme.h"

#include <QFontMetrics>
#include <QPainter>

OVStatus::OVStatus(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OVStatus"));
    setFixedHeight(24);
    setFont(UiFont(12));
}

void OVStatus::setPart(int index, const QString& text)
{
    // Setting the same text again returns early, so frequent callers cause no needless repaints.
    if (index < 0 || index > 3 || texts_[size_t(index)] == text)
        return;
    texts_[size_t(index)] = text;
    update();
}

QString OVStatus::part(int index) const { return index >= 0 && index <= 3 ? texts_[size_t(index)] : QString(); }

void OVStatus::setDark(bool dark)
{
    dark_ = dark;
    update();
}

QSize OVStatus::sizeHint() const { return QSize(600, 24); }

void OVStatus::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), themeColour(ThemeRole::PaneBackground, dark_));
    const QColor rule = statusRuleColour(dark_);
    p.fillRect(0, 0, width(), 1, rule);
    const QFontMetrics fm(font());
    int left = 0;
    for (int i = 0; i < 4; ++i) {
        // Cell 1 runs from 150 to 240: its text starts at 158 and is 78 wide, stopping 4 pixels
        // short of the rule.
        const int right = i < 3 ? edges_[size_t(i)] : width();
        const QRect textRect(left + 8, 1, std::max(0, right - left - 12), height() - 1);
        p.setPen(themeColour(ThemeRole::ControlText, dark_));
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(texts_[size_t(i)], Qt::ElideRight, textRect.width()));
        if (i < 3)
            p.fillRect(right, 5, 1, height() - 10, rule);
        left = right;
    }
}
