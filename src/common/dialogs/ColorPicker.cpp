/*
 * Runs a small modal colour pop-up and returns the choice through an in-out argb value. PickColor
 * builds the pop-up, places it on the monitor and blocks in run(), whose nested event loop ends
 * once finish() has recorded an index. That index is a swatch number or a negative code, which
 * PickColor turns into a colour. A colour from a swatch or the toolkit's dialog also goes to the
 * front of g_recent, which outlives each pop-up. Painting and hit testing share the same layout
 * constants, so what is drawn matches what can be clicked.
 */
#include "common/dialogs/ColorPicker.h"

#include "common/Fonts.h"
#include "common/dialogs/DialogOverrides.h"

#include <QColorDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

const std::array<uint32_t, 32> kPickerPalette = {
    0xFFFFFFFF, 0xFFD9D9D9, 0xFFBFBFBF, 0xFF8C8C8C, 0xFF595959, 0xFF333333, 0xFF1A1A1A, 0xFF000000,
    0xFFE53935, 0xFFFB8C00, 0xFFFDD835, 0xFF43A047, 0xFF00ACC1, 0xFF1E88E5, 0xFF8E24AA, 0xFFD81B60,
    0xFFEF9A9A, 0xFFFFCC80, 0xFFFFF59D, 0xFFA5D6A7, 0xFF80DEEA, 0xFF90CAF9, 0xFFCE93D8, 0xFFF48FB1,
    0xFFB71C1C, 0xFFE65100, 0xFFF9A825, 0xFF1B5E20, 0xFF006064, 0xFF0D47A1, 0xFF4A148C, 0xFF880E4F,
};

namespace {

// Swatch i from 32 to 39 shows slot i - 32.
std::array<uint32_t, 8> g_recent{};

// Layout in logical pixels (the toolkit scales them): margin, swatch, gap, pitch.
constexpr int kM = 8, kS = 22, kG = 4, kP = kS + kG;
constexpr int kClientW = 8 * kS + 2 * kM + 7 * kG;                   // 220
constexpr int kClientH = 26 + 22 + 4 + 2 * kM + 4 * kP + 26;          // 198
constexpr int kRecentShift = 18;                                      // the recent row sits lower
// 8 + 130 + 26 = 164. The buttons are 26 high and end at 190, which leaves the 8-pixel margin
// inside kClientH, so a change to either sum needs the other checked.
constexpr int kBandTop = kM + 5 * kP + 26;
constexpr int kHalf = (8 * kS + 7 * kG) / 2;                          // 102
// Negative, so they can share one int with the swatch indices 0 to 39.
constexpr int kNone = -1, kMore = -2, kNothing = -3;

QRect swatchRect(int i)
{
    const int column = i % 8, row = i / 8;
    return QRect(kM + kP * column, kM + kP * row + (row == 4 ? kRecentShift : 0), kS, kS);
}

// Takes client coordinates, without the border. Swatch 0 covers x 8 to 29 and swatch 1 starts at
// 34, so a point at x 31 lies in the gap and gives kNothing. Without allowNone the left button's
// area gives kNothing too, matching paintEvent, which then leaves it undrawn.
int hitIndex(QPoint p, bool allowNone)
{
    for (int i = 0; i < 40; ++i)
        if (swatchRect(i).contains(p))
            return i;
    if (p.y() >= kBandTop && p.y() < kBandTop + 26) {
        if (p.x() >= kM && p.x() < kM + kHalf - kG)
            return allowNone ? kNone : kNothing;
        if (p.x() >= kM + kHalf && p.x() < kM + 2 * kHalf)
            return kMore;
    }
    return kNothing;
}

// The pop-up itself: a bordered window whose client area starts one pixel in.
class ColorPickPopup : public QWidget {
public:
    ColorPickPopup(QWidget* owner, bool allowNone)
        : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
        , allowNone_(allowNone)
    {
        // PickColor keeps the pop-up on the stack, so closing it must not delete it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
        // One pixel of border on each side. paintEvent translates by (1, 1) and the mouse handlers
        // subtract the same offset.
        setFixedSize(kClientW + 2, kClientH + 2);
        setObjectName(QStringLiteral("OVColorPick"));
    }

    int run()
    {
        QEventLoop loop;
        loop_ = &loop;
        show();
        raise();
        activateWindow();
        // If the pop-up was already dismissed while being shown, quit() came before the loop ran
        // and had no effect; entering exec() now would wait for a finish() that does nothing a
        // second time.
        if (!done_)
            loop.exec();
        loop_ = nullptr;
        hide();
        return chosen_;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xFF, 0xFF, 0xFF));
        p.setPen(QColor::fromRgba(0xFFA0A0A0));
        // A one-pixel pen covers one pixel more than the width given, so width() - 1 keeps the
        // right and bottom edges visible. The swatch outlines use kS - 1 for the same reason.
        p.drawRect(0, 0, width() - 1, height() - 1);
        p.translate(1, 1);
        p.fillRect(0, 0, kClientW, kClientH, QColor::fromRgba(0xFFFAFAFA));
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int i = 0; i < 40; ++i) {
            const QRect r = swatchRect(i);
            const uint32_t colour = i < 32 ? kPickerPalette[size_t(i)] : g_recent[size_t(i - 32)];
            // An empty slot is only outlined, and the continue also skips the hover frame, because
            // a press on it does nothing.
            if (i >= 32 && colour == 0) {
                QPen dotted(QColor::fromRgba(0xFFD2D2D2), 1, Qt::DotLine);
                p.setPen(dotted);
                p.setBrush(Qt::NoBrush);
                p.drawRect(r.x(), r.y(), kS - 1, kS - 1);
                continue;
            }
            p.fillRect(r, QColor::fromRgba(colour));
            p.setPen(QColor::fromRgba(0xFFA0A0A0));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.x(), r.y(), kS - 1, kS - 1);
            if (i == hover_) {
                p.setPen(QPen(QColor::fromRgba(0xFF1E88E5), 2));
                p.drawRect(QRectF(r.x() - 2 + 0.5, r.y() - 2 + 0.5, kS + 3 - 1, kS + 3 - 1));
            }
        }
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        const QFont small = UiFont(11);
        p.setFont(small);
        p.setPen(QColor::fromRgba(0xFF5A5A5A));
        p.drawText(QRect(kM, kM + 4 * kP + 1, kClientW - 2 * kM, kRecentShift - 1), Qt::AlignLeft | Qt::AlignTop,
                   QObject::tr("Recent"));
        auto button = [&](int x, int w, int index, const QString& text) {
            const QRect r(x, kBandTop, w, 26);
            p.fillRect(r, QColor::fromRgba(hover_ == index ? 0xFFD7E4F8 : 0xFFEBEBEB));
            p.setPen(QColor::fromRgba(0xFF1E1E1E));
            p.drawText(r, Qt::AlignCenter, text);
        };
        if (allowNone_)
            button(kM, kHalf - kG, kNone, QObject::tr("No color"));
        button(kM + kHalf, kHalf, kMore, QObject::tr("More colors…"));
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int hit = hitIndex(event->position().toPoint() - QPoint(1, 1), allowNone_);
        // Repaints only when the pointer reaches a different item, not on every move.
        if (hit != hover_) {
            hover_ = hit;
            update();
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const QPoint local = event->position().toPoint();
        // A pop-up also receives presses outside its own rectangle, hence the contains() test.
        if (event->button() != Qt::LeftButton || !rect().contains(local)) {
            finish(kNothing);   // right button, or a press outside: dismissed
            return;
        }
        const int hit = hitIndex(local - QPoint(1, 1), allowNone_);
        // A press on a gap or an empty recent slot leaves the pop-up open, unlike a press outside
        // it.
        if (hit == kNothing || (hit >= 32 && g_recent[size_t(hit - 32)] == 0))
            return;
        finish(hit);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            finish(kNothing);
    }

    // The toolkit closes a pop-up when the user clicks elsewhere or another window takes over.
    void hideEvent(QHideEvent*) override { finish(chosen_); }

private:
    // The first result wins. After a choice, run() hides the window and hideEvent calls this
    // again, where done_ stops it. If the toolkit hides the window first, chosen_ is still
    // kNothing and the picker counts as dismissed.
    void finish(int index)
    {
        if (done_)
            return;
        done_ = true;
        chosen_ = index;
        if (loop_)
            loop_->quit();
    }

    bool allowNone_;
    int hover_ = kNothing;
    int chosen_ = kNothing;
    bool done_ = false;
    QEventLoop* loop_ = nullptr;
};

// Top-left at `point`, moved left and up to stay on the monitor that holds it.
QPoint placePicker(QPoint point, QSize size)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return point;
    const QRect monitor = screen->geometry();
    QPoint at = point;
    // QRect::right() is the last pixel inside, so + 1 gives the edge. On a 1920 × 1080 monitor at
    // the origin, a 222 × 200 pop-up asked for at (1800, 1000) moves to x 1698 and, flipped to end
    // 30 pixels above the point, y 770.
    if (at.x() + size.width() > monitor.right() + 1)
        at.setX(monitor.right() + 1 - size.width());
    if (at.y() + size.height() > monitor.bottom() + 1)
        at.setY(std::max(monitor.top(), point.y() - size.height() - 30));
    return at;
}

} // namespace

void RememberColor(uint32_t argb)
{
    auto it = std::find(g_recent.begin(), g_recent.end(), argb);
    if (it == g_recent.end())
        it = g_recent.end() - 1;   // not found: the oldest slot is dropped
    // Moves the found slot to the front and shifts the ones before it back by one, so a repeated
    // colour never takes two slots: A, B, C with C chosen becomes C, A, B.
    std::rotate(g_recent.begin(), it, it + 1);
    g_recent[0] = argb;
}

std::array<uint32_t, 8> RecentColors() { return g_recent; }

bool PickColor(QWidget* owner, QPoint screenPoint, uint32_t& argb, bool allowNone)
{
    // An override replaces the whole pop-up, and its answer is not added to the recent colours
    // here.
    if (const auto& answer = CurrentDialogOverrides().pickColor)
        return answer(argb, allowNone);
    QPointer<QWidget> guard(owner);
    ColorPickPopup popup(owner, allowNone);
    popup.move(placePicker(screenPoint, popup.size()));
    const int chosen = popup.run();
    if (chosen == kNothing)
        return false;
    // Returns before RememberColor, since a stored 0 would read as an empty slot.
    if (chosen == kNone) {
        argb = 0;
        return true;
    }
    uint32_t colour = 0;
    if (chosen >= 0 && chosen < 32) {
        colour = kPickerPalette[size_t(chosen)];
    } else if (chosen >= 32 && chosen < 40) {
        colour = g_recent[size_t(chosen - 32)];
    } else if (chosen == kMore) {
        // The dialog works on the colour without its alpha, and the result is made opaque:
        // 0x80E53935 accepted unchanged comes back as 0xFFE53935. Cancelling gives an invalid
        // colour and leaves argb as it was.
        const QColor start = QColor::fromRgb(argb & 0xFFFFFF);
        const QColor picked = QColorDialog::getColor(start, guard.data(), QObject::tr("Choose a colour"));
        if (!picked.isValid())
            return false;
        colour = 0xFF000000u | (picked.rgb() & 0xFFFFFF);
    } else {
        return false;
    }
    argb = colour;
    RememberColor(colour);
    return true;
}

namespace ColorPickerTesting {
QPoint placeForTest(QPoint point, QSize size) { return placePicker(point, size); }
QPoint swatchCentre(int index)
{
    // Adds the border offset that the mouse handlers take off again.
    return swatchRect(index).center() + QPoint(1, 1);
}
QPoint buttonCentre(int index)
{
    const int x = index == kNone ? kM + (kHalf - kG) / 2 : kM + kHalf + kHalf / 2;
    return QPoint(x + 1, kBandTop + 13 + 1);
}
void clearRecent() { g_recent = {}; }
} // namespace ColorPickerTesting
