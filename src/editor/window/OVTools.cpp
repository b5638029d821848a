/*
 * Shows the visible tools as a two-column grid of buttons, with hover feedback and a hint message.
 * A slot is an index into tools_, and painting, hit-testing and buttonRect all take their geometry
 * from slotRect, so they agree. Mouse moves go through slotAt to setHover, while a left press
 * hands the tool to the canvas. The current tool isn't stored here: painting reads it from state_,
 * and the canvas's toolChanged signal triggers the repaint.
 */
#include "editor/window/OVTools.h"

#include "common/Fonts.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/EditorTheme.h"
#include "editor/canvas/tools/ToolTable.h"
#include "editor/window/EditorCommands.h"
#include "editor/window/ToolIcons.h"
#include "settings/Settings.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kButtonWidth = 56;
constexpr int kButtonHeight = 50;
constexpr QRgb kCurrentOutline = 0xFF1E88E5;

} // namespace

OVTools::OVTools(const ToolState& tools, OVCanvas& canvas, QWidget* parent)
    : QWidget(parent), state_(tools), canvas_(canvas)
{
    setObjectName(QStringLiteral("OVTools"));
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // Qt no longer clears the background first, so paintEvent has to cover the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&canvas_, &OVCanvas::toolChanged, this, [this] { update(); });
    refresh();
}

OVTools::~OVTools() = default;

void OVTools::refresh()
{
    tools_ = visibleTools(uint32_t(TheSettings().HiddenTools));
    dark_ = TheSettings().DarkMode;
    // The old slot indexed the previous tools_ and could now be out of range or mean another tool.
    hover_ = -1;
    update();
}

// Rounds up to whole rows: 7 tools need 4 rows, so the height is 6 + 52 * 4 = 214.
QSize OVTools::sizeHint() const { return QSize(128, 6 + 52 * int((tools_.size() + 1) / 2)); }

// Slot 3 is column 1, row 1, at (64, 58). The steps of 58 and 52 leave 2-pixel gaps between
// buttons, where slotAt finds nothing.
QRect OVTools::slotRect(int i) { return QRect(6 + 58 * (i % 2), 6 + 52 * (i / 2), kButtonWidth, kButtonHeight); }

QRect OVTools::buttonRect(Tool tool) const
{
    for (size_t i = 0; i < tools_.size(); ++i)
        if (tools_[i] == tool)
            return slotRect(int(i));
    return {};
}

int OVTools::slotAt(QPoint p) const
{
    for (size_t i = 0; i < tools_.size(); ++i)
        if (slotRect(int(i)).contains(p))
            return int(i);
    return -1;
}

void OVTools::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), themeColour(ThemeRole::ToolsBackground, dark_));
    p.fillRect(QRect(width() - 1, 0, 1, height()), themeColour(ThemeRole::Separator, dark_));
    const QFont labelFont = UiFont(10);
    p.setFont(labelFont);
    const QFontMetrics fm(labelFont);
    for (size_t i = 0; i < tools_.size(); ++i) {
        const Tool tool = tools_[i];
        const QRect r = slotRect(int(i));
        const bool current = tool == state_.tool;
        QColor icon = themeColour(ThemeRole::ToolIcon, dark_);
        QColor label = themeColour(ThemeRole::ToolLabel, dark_);
        if (current) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor::fromRgba(kCurrentOutline));
            p.setBrush(themeColour(ThemeRole::SelectedToolBackground, dark_));
            // The half-pixel inset centres the one-pixel outline on whole pixels, keeping it crisp
            // and inside the button.
            p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            icon = label = themeColour(ThemeRole::SelectedToolForeground, dark_);
        } else if (int(i) == hover_) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(themeColour(ThemeRole::ToolHover, dark_));
            p.drawRoundedRect(QRectF(r), 5, 5);
        }
        drawToolIcon(p, tool, QRectF(r.center().x() - 12, r.top() + 5, 24, 24), icon);
        p.setPen(label);
        const QRect text(r.left() + 2, r.top() + 31, r.width() - 4, r.height() - 33);
        p.drawText(text, Qt::AlignHCenter | Qt::AlignVCenter,
                   fm.elidedText(QString::fromUtf8(toolInfo(tool).name), Qt::ElideRight, text.width()));
    }
}

void OVTools::setHover(int slot)
{
    // Moves within one button stop here, so they neither repaint nor emit the message again.
    if (slot == hover_)
        return;
    hover_ = slot;
    update();
    if (slot < 0)
        return;
    const ToolInfo& t = toolInfo(tools_[size_t(slot)]);
    emit message(QString::fromUtf8(t.name) + QStringLiteral(" (") + QChar::fromLatin1(t.key) +
                 QStringLiteral(") \u2014 ") + QString::fromUtf8(t.hint));
}

void OVTools::mouseMoveEvent(QMouseEvent* event) { setHover(slotAt(event->position().toPoint())); }

void OVTools::leaveEvent(QEvent*) { setHover(-1); }

void OVTools::mousePressEvent(QMouseEvent* event)
{
    // Handled before the slot lookup, so a right click works in the gaps between buttons too.
    if (event->button() == Qt::RightButton) {
        emit commandRequested(Cmd::CustomizeTools);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const int slot = slotAt(event->position().toPoint());
    if (slot < 0)
        return;
    canvas_.setTool(tools_[size_t(slot)]);
    canvas_.setFocus(Qt::MouseFocusReason);
    update();
}
