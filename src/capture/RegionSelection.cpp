#include "capture/RegionSelection.h"

#include "common/Fonts.h"
#include "platform/ScreenPlatform.h"

#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// Dimming as the alpha of a black fill: 45 % of the brightness stays, 75 % in the light overlay.
constexpr int kDimAlpha = 140;
constexpr int kQuickDimAlpha = 64;

const QColor kFrameColor(255, 140, 0);
const QColor kLabelBox(30, 30, 30);
const QColor kCrosshair(255, 200, 80);
const QColor kLensBorder(40, 40, 40);
const QColor kReadoutText(235, 235, 235);
const QColor kHintBox(32, 31, 36);

int Scaled(int n, double ui) { return qRound(n * ui); }

// Overlay windows kept hidden between runs. A window's buffer is as large as its monitor (33 MB
// at 3840 × 2160) and filling fresh memory the first time costs far more than painting into it,
// so later runs reuse the windows and open at once.
QList<QPointer<SelectionWindow>>& WindowPool()
{
    static QList<QPointer<SelectionWindow>> pool;
    static const bool cleanup = [] {
        // The windows go with the application object, before the toolkit shuts down.
        qAddPostRoutine([] {
            for (const auto& w : std::as_const(WindowPool())) delete w.data();
            WindowPool().clear();
        });
        return true;
    }();
    Q_UNUSED(cleanup);
    return pool;
}

// A run opened right after another may have taken a second window for the same monitor (see
// open()); once that moment has passed, one window per monitor layout is all the pool keeps.
void TrimWindowPool()
{
    auto& pool = WindowPool();
    pool.removeAll(nullptr);
    for (int i = 0; i < pool.size(); ++i)
        for (int j = pool.size() - 1; j > i; --j)
            if (pool[j]->geometry() == pool[i]->geometry() && pool[j]->ratio() == pool[i]->ratio())
                delete pool.takeAt(j).data();
}

QRect Covering(const QRectF& r)
{
    const int l = int(std::floor(r.left())), t = int(std::floor(r.top()));
    const int rr = int(std::ceil(r.right())), b = int(std::ceil(r.bottom()));
    return QRect(l, t, rr - l, b - t);
}

} // namespace

struct RegionSelection::Fonts {
    QFont label, readout, hint;
    QFontMetrics labelM, readoutM, hintM;
    explicit Fonts(double ui)
        : label(UiFont(Scaled(14, ui), true)), readout(UiFont(Scaled(12, ui))), hint(UiFont(Scaled(14, ui))),
          labelM(label), readoutM(readout), hintM(hint)
    {
    }
};

int RegionFlagsFor(const RegionOptions& o)
{
    if (o.fixedSize) return RegionFixedSize;
    if (o.quickRegion) return RegionQuick;
    if (o.forRecording) return RegionPickWindows | RegionRecording;
    return RegionPickWindows;
}

// ---------------------------------------------------------------------------------------------
// SelectionWindow

SelectionWindow::SelectionWindow(RegionSelection* owner, const ScreenScale& screen)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                           Qt::X11BypassWindowManagerHint),
      owner_(owner), scale_(screen), device_(DeviceRectOf(screen))
{
    setObjectName(QStringLiteral("OVOverlay"));
    setWindowTitle(QStringLiteral("Orvello selection"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(screen.logical);
}

QRect SelectionWindow::toLocal(const QRect& r) const
{
    const QRectF f(QPointF(r.topLeft() - device_.topLeft()) / scale_.dpr, QSizeF(r.size()) / scale_.dpr);
    return Covering(f);
}

QRect SelectionWindow::toDevice(const QRect& local) const
{
    const QRectF f(QPointF(local.topLeft()) * scale_.dpr, QSizeF(local.size()) * scale_.dpr);
    return Covering(f).translated(device_.topLeft());
}

void SelectionWindow::paintEvent(QPaintEvent* e)
{
    if (owner_) owner_->paintWindow(this, e->region());
}
void SelectionWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (owner_) owner_->mouseMoved(e->globalPosition(), e->timestamp(), e->modifiers());
}
void SelectionWindow::mousePressEvent(QMouseEvent* e)
{
    if (owner_) owner_->mousePressed(e->globalPosition(), e->timestamp(), e->button(), e->modifiers());
}
void SelectionWindow::mouseReleaseEvent(QMouseEvent* e)
{
    if (owner_) owner_->mouseReleased(e->globalPosition(), e->timestamp(), e->button(), e->modifiers());
}
void SelectionWindow::keyPressEvent(QKeyEvent* e)
{
    if (owner_) owner_->keyPressed(e->key(), e->modifiers());
}
void SelectionWindow::keyReleaseEvent(QKeyEvent* e)
{
    if (owner_) owner_->keyReleased(e->key(), e->modifiers());
}

// ---------------------------------------------------------------------------------------------
// RegionSelection

RegionSelection::RegionSelection(const Raster& frozen, const QRect& virtualRect, ScreenPlatform& platform,
                                 const RegionOptions& options)
    : frozen_(frozen), virt_(virtualRect), platform_(platform), options_(options), flags_(RegionFlagsFor(options))
{
}

RegionSelection::~RegionSelection()
{
    close();
    qDeleteAll(fonts_);
}

QList<SelectionWindow*> RegionSelection::windows() const
{
    QList<SelectionWindow*> out;
    for (const auto& w : windows_)
        if (w) out.append(w.data());
    return out;
}

bool RegionSelection::open()
{
    if (opened_) return !windows_.isEmpty();
    opened_ = true;
    clock_.start();
    platform_.watchPointerEvents();
    if (frozen_.isEmpty() || virt_.isEmpty() || frozen_.width() != virt_.width() || frozen_.height() != virt_.height())
        return false;
    // Opaque view of the same memory: painting it is a copy, not a blend.
    frozenRgb_ = QImage(reinterpret_cast<const uchar*>(frozen_.pixels()), frozen_.width(), frozen_.height(),
                        frozen_.width() * 4, QImage::Format_RGB32);

    RegionSession::Config cfg;
    cfg.flags = flags_;
    cfg.screen = virt_;
    cfg.monitors = platform_.monitorRects();
    cfg.fixedSize = QSize(std::max(8, options_.fixedW), std::max(8, options_.fixedH));
    if (flags_ & RegionPickWindows) cfg.windows = platform_.windowList();
    ScreenPlatform* platform = &platform_;
    cfg.childRects = [platform](quint64 id) { return platform->childRectsOf(id); };
    session_ = RegionSession(std::move(cfg));
    session_.moveTo(platform_.cursorPos());

    for (QScreen* s : QGuiApplication::screens()) {
        const ScreenScale sc{s->geometry(), s->devicePixelRatio()};
        if (!DeviceRectOf(sc).intersects(virt_)) continue;
        screens_.append(sc);
    }
    if (screens_.isEmpty()) return false;
    auto& pool = WindowPool();
    // Shortly after a run the toolkit may still count that run's (now hidden) window as focused.
    // Given the keyboard again, that window would bring no focus change, and a loss of the focus
    // could then not be told from the toolkit catching up: another window is used instead.
    const QWindow* stillFocused = QGuiApplication::focusWindow();
    for (const ScreenScale& sc : std::as_const(screens_)) {
        SelectionWindow* w = nullptr;
        for (int i = 0; i < pool.size(); ++i)
            if (pool[i] && pool[i]->geometry() == sc.logical && pool[i]->ratio() == sc.dpr &&
                pool[i]->windowHandle() != stillFocused) {
                w = pool.takeAt(i).data();
                break;
            }
        if (!w) {
            w = new SelectionWindow(this, sc);
            w->winId();
            for (QScreen* s : QGuiApplication::screens())
                if (s->geometry() == sc.logical) w->windowHandle()->setScreen(s);
            w->setGeometry(sc.logical);
        }
        w->setOwner(this);
        w->update();
        windows_.append(w);
    }
    cand_ = session_.candidate();
    lastDynamic_ = dynamicRegion();
    SelectionWindow* focusOn = windows_.first();
    for (const auto& w : std::as_const(windows_)) {
        w->show();
        w->raise();
        if (w->deviceRect().contains(session_.cursor())) focusOn = w;
    }
    focusTarget_ = focusOn;
    focusOn->activateWindow();
    focusOn->setFocus(Qt::OtherFocusReason);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &RegionSelection::onFocusWindowChanged);
    return true;
}

RegionChoice RegionSelection::exec()
{
    if (!opened_ && !open()) {
        close();
        return {};
    }
    if (windows_.isEmpty()) return {};
    if (!session_.done()) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        loop_ = nullptr;
    }
    close();
    return result();
}

void RegionSelection::close()
{
    disconnect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &RegionSelection::onFocusWindowChanged);
    if (!session_.done()) session_.cancel();
    const bool hadWindows = !windows_.isEmpty();
    auto& pool = WindowPool();
    pool.removeAll(nullptr);
    for (const auto& w : std::as_const(windows_))
        if (w) {
            if (w == focusTarget_) w->releaseKeyboard();
            w->hide();
            w->setOwner(nullptr);
            // A handful of monitor layouts at most; anything beyond goes.
            if (pool.size() < 8) pool.append(w);
            else delete w.data();
        }
    windows_.clear();
    QTimer::singleShot(3000, qApp, &TrimWindowPool);
    // The caller may copy the screen next: make sure the server has taken the windows down.
    if (hadWindows) platform_.sync();
}

RegionChoice RegionSelection::result() const
{
    RegionChoice c;
    if (session_.outcome() != RegionSession::Outcome::Picked) return c;
    c.picked = true;
    c.rect = session_.pickedRect();
    c.windowTitle = session_.pickedTitle();
    return c;
}

bool RegionSelection::isOurs(const QWindow* w) const
{
    if (!w) return false;
    for (const auto& o : std::as_const(windows_))
        if (o && o->windowHandle() == w) return true;
    return false;
}

void RegionSelection::onFocusWindowChanged(QWindow* w)
{
    if (isOurs(w)) {
        hadFocus_ = true;
        return;
    }
    // The keyboard went to another program (or a window of ours that is not the overlay): end
    // the run rather than leave a screen-covering window that no longer hears Esc.
    if (hadFocus_ && !session_.done()) {
        session_.cancel();
        afterOutcome();
    }
}

const RegionSelection::Fonts& RegionSelection::fontsFor(double ui)
{
    const int key = qRound(ui * 100);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.insert(key, new Fonts(ui));
    return **it;
}

double RegionSelection::uiAt(QPoint device) const
{
    for (const ScreenScale& s : screens_)
        if (DeviceRectOf(s).contains(device)) return s.dpr;
    return screens_.isEmpty() ? 1.0 : screens_.first().dpr;
}

QString RegionSelection::sizeText(const QRect& r) const
{
    return QStringLiteral(" %1 × %2 ").arg(r.width()).arg(r.height());
}

QRegion RegionSelection::dynamicRegion()
{
    QRegion region;
    const QPoint c = session_.cursor();
    const double ui = uiAt(c);
    const Fonts& f = fontsFor(ui);
    if (cand_.valid) {
        const int pw = Scaled(2, ui);
        region += cand_.rect.adjusted(-pw - 1, -pw - 1, pw + 1, pw + 1);
        region += SizeLabelBox(cand_.rect, f.labelM.size(0, sizeText(cand_.rect)), virt_, ui).adjusted(-1, -1, 1, 1);
    }
    if (!(flags_ & RegionQuick)) {
        const QRect monitor = MonitorAt(session_.config().monitors, c);
        if (!(flags_ & RegionFixedSize)) {
            region += QRect(virt_.left(), c.y(), virt_.width(), 1);
            region += QRect(c.x(), virt_.top(), 1, virt_.height());
            const MagnifierLayout m = PlaceMagnifier(c, monitor, ui);
            region += m.lens.united(m.readout).adjusted(-2, -2, 2, 2);
        }
        region += HintBarBox(monitor, f.hintM.size(0, RegionHintText(flags_)), ui).adjusted(-1, -1, 1, 1);
    }
    return region;
}

void RegionSelection::stateChanged()
{
    cand_ = session_.candidate();
    const QRegion now = dynamicRegion();
    const QRegion damage = now.united(lastDynamic_);
    lastDynamic_ = now;
    for (const auto& w : std::as_const(windows_)) {
        if (!w) continue;
        const QRegion mine = damage.intersected(w->deviceRect());
        if (mine.isEmpty()) continue;
        QRegion local;
        for (const QRect& r : mine) local += w->toLocal(r);
        w->update(local);
    }
}

void RegionSelection::afterOutcome()
{
    if (!session_.done()) {
        stateChanged();
        return;
    }
    // Off the screen at once; the windows are destroyed by close() once the handlers returned.
    for (const auto& w : std::as_const(windows_))
        if (w) {
            if (w == focusTarget_) w->releaseKeyboard();
            w->hide();
        }
    emit finished();
    if (loop_) loop_->quit();
}

QPoint RegionSelection::devicePointOf(QPointF globalLogical, PointerEventKind kind, quint64 time)
{
    const QPoint approx = DeviceFromLogical(screens_, globalLogical);
    if (std::all_of(screens_.cbegin(), screens_.cend(), [](const ScreenScale& s) { return s.dpr == 1.0; }))
        return approx;
    // On a scaled screen the toolkit's whole logical pixels cannot tell neighbouring device
    // pixels apart: take the exact position the platform saw this event arrive with, else the
    // pointer's own position while it still agrees with the event (it may have moved on since).
    const auto agrees = [&](QPoint device) { return DeviceMatchesLogical(screens_, device, globalLogical); };
    QPoint exact;
    if (platform_.pointerEventDevicePos(kind, time, agrees, exact))
        return exact;
    const QPoint pointer = platform_.cursorPos();
    return agrees(pointer) ? pointer : approx;
}

void RegionSelection::mouseMoved(QPointF globalLogical, quint64 time, Qt::KeyboardModifiers mods)
{
    if (session_.done()) return;
    session_.setShift(mods & Qt::ShiftModifier);
    session_.moveTo(devicePointOf(globalLogical, PointerEventKind::Move, time));
    stateChanged();
}

void RegionSelection::mousePressed(QPointF globalLogical, quint64 time, Qt::MouseButton button,
                                   Qt::KeyboardModifiers mods)
{
    if (session_.done()) return;
    session_.setShift(mods & Qt::ShiftModifier);
    if (button == Qt::RightButton) session_.rightPress();
    else if (button == Qt::LeftButton) session_.press(devicePointOf(globalLogical, PointerEventKind::Press, time));
    afterOutcome();
}

void RegionSelection::mouseReleased(QPointF globalLogical, quint64 time, Qt::MouseButton button,
                                    Qt::KeyboardModifiers mods)
{
    if (session_.done() || button != Qt::LeftButton) return;
    session_.setShift(mods & Qt::ShiftModifier);
    session_.release(devicePointOf(globalLogical, PointerEventKind::Release, time));
    afterOutcome();
}

void RegionSelection::keyPressed(int key, Qt::KeyboardModifiers mods)
{
    if (session_.done()) return;
    if (key == Qt::Key_Shift) {
        session_.setShift(true);
        stateChanged();
        return;
    }
    QPoint warp(INT_MIN, INT_MIN);
    session_.key(key, mods & Qt::ShiftModifier, &warp);
    // The pointer goes to the exact device pixel the keys chose; the motion this causes arrives
    // later and agrees with it (motions of earlier presses are overtaken by the last one's).
    if (warp.x() != INT_MIN && !session_.done()) {
        if (platform_.supports(ScreenFeature::MovePointer))
            platform_.setCursorPos(warp);
        else // the toolkit's own call: whole logical pixels only
            QCursor::setPos(LogicalFromDevice(screens_, warp).toPoint());
    }
    afterOutcome();
}

void RegionSelection::keyReleased(int key, Qt::KeyboardModifiers)
{
    if (session_.done() || key != Qt::Key_Shift) return;
    session_.setShift(false);
    stateChanged();
}

void RegionSelection::paintWindow(SelectionWindow* w, const QRegion& localRegion)
{
    QPainter p(w);
    // Paint in device pixels of the virtual screen: the picture then lands 1:1 on the screen.
    p.scale(1.0 / w->ratio(), 1.0 / w->ratio());
    p.translate(-w->deviceRect().topLeft());

    QRegion damage;
    for (const QRect& r : localRegion) damage += w->toDevice(r).intersected(w->deviceRect());
    const int dim = (flags_ & RegionQuick) ? kQuickDimAlpha : kDimAlpha;
    const QRect lit = cand_.valid ? cand_.rect : QRect();
    for (const QRect& r : damage) {
        p.drawImage(r.topLeft(), frozenRgb_, r.translated(-virt_.topLeft()));
        for (const QRect& d : QRegion(r).subtracted(lit)) p.fillRect(d, QColor(0, 0, 0, dim));
    }
    p.setClipRegion(damage);

    const QPoint c = session_.cursor();
    const double ui = uiAt(c);
    const Fonts& f = fontsFor(ui);
    if (cand_.valid) {
        const int pw = Scaled(2, ui);
        const QRegion ring = QRegion(cand_.rect.adjusted(-pw, -pw, pw, pw)).subtracted(cand_.rect);
        for (const QRect& r : ring) p.fillRect(r, kFrameColor);
        const QString text = sizeText(cand_.rect);
        const QRect box = SizeLabelBox(cand_.rect, f.labelM.size(0, text), virt_, ui);
        p.fillRect(box, kLabelBox);
        p.setFont(f.label);
        p.setPen(Qt::white);
        p.drawText(box.adjusted(Scaled(4, ui), Scaled(2, ui), 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    }
    if (!(flags_ & RegionQuick)) {
        const QRect monitor = MonitorAt(session_.config().monitors, c);
        if (!(flags_ & RegionFixedSize)) {
            QPen dotted(kCrosshair, 1, Qt::DotLine);
            dotted.setCosmetic(true);
            p.setPen(dotted);
            const QRect dr = w->deviceRect();
            p.drawLine(QPoint(dr.left(), c.y()), QPoint(dr.right(), c.y()));
            p.drawLine(QPoint(c.x(), dr.top()), QPoint(c.x(), dr.bottom()));

            const MagnifierLayout m = PlaceMagnifier(c, monitor, ui);
            p.drawImage(m.lens, MagnifierSample(frozen_, virt_, c));
            const int bw = Scaled(2, ui);
            const QRegion border = QRegion(m.lens).subtracted(m.lens.adjusted(bw, bw, -bw, -bw));
            for (const QRect& r : border) p.fillRect(r, kLensBorder);
            const int size = m.lens.width();
            const int corner = size * (kMagnifierPixels / 2) / kMagnifierPixels;
            const int side = size / kMagnifierPixels + 1;
            p.setPen(QPen(kFrameColor, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(m.lens.left() + corner, m.lens.top() + corner, side, side));

            p.fillRect(m.readout, kLabelBox);
            const uint32_t color = PictureColorAt(frozen_, virt_, c);
            p.fillRect(QRect(m.readout.left() + Scaled(6, ui), m.readout.top() + Scaled(6, ui), Scaled(12, ui),
                             Scaled(12, ui)),
                       QColor::fromRgb(color));
            const auto [pos, hex] = MagnifierReadout(c, color);
            p.setFont(f.readout);
            p.setPen(kReadoutText);
            p.drawText(m.readout.topLeft() + QPoint(Scaled(22, ui), Scaled(4, ui) + f.readoutM.ascent()), hex);
            p.drawText(m.readout.topLeft() + QPoint(Scaled(6, ui), Scaled(21, ui) + f.readoutM.ascent()), pos);
        }
        const QString hint = RegionHintText(flags_);
        const QRect box = HintBarBox(monitor, f.hintM.size(0, hint), ui);
        p.fillRect(box, kHintBox);
        p.setFont(f.hint);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, hint);
    }
    p.end();
    // Keys must reach the overlay even when the window system declines the activation (a
    // window reused from an earlier run is mapped again after show() returned): take the
    // keyboard once the window is on the screen. The grab ends with the window.
    if (w == focusTarget_ && !activationAsked_) {
        activationAsked_ = true;
        if (!w->isActiveWindow()) w->activateWindow();
        w->grabKeyboard();
    }
    if (!firstPaintNs_) firstPaintNs_ = std::max<qint64>(1, clock_.nsecsElapsed());
    emit painted();
}

int PooledSelectionWindows()
{
    WindowPool().removeAll(nullptr);
    return int(WindowPool().size());
}

void PrepareSelectionWindows()
{
    auto& pool = WindowPool();
    for (QScreen* s : QGuiApplication::screens()) {
        const ScreenScale sc{s->geometry(), s->devicePixelRatio()};
        bool have = false;
        for (const auto& w : std::as_const(pool))
            if (w && w->geometry() == sc.logical && w->ratio() == sc.dpr) have = true;
        if (have || pool.size() >= 8) continue;
        auto* w = new SelectionWindow(nullptr, sc);
        w->winId();
        w->windowHandle()->setScreen(s);
        w->setGeometry(sc.logical);
        // Fill the window's buffer once without showing it, so its memory is in place.
        if (QBackingStore* bs = w->backingStore()) {
            bs->resize(sc.logical.size());
            const QRegion all(QRect(QPoint(0, 0), sc.logical.size()));
            bs->beginPaint(all);
            if (QPaintDevice* dev = bs->paintDevice()) {
                QPainter p(dev);
                p.fillRect(all.boundingRect(), Qt::black);
            }
            bs->endPaint();
        }
        pool.append(w);
    }
}

RegionChoice RunRegionSelection(const Raster& frozen, const QRect& virtualRect, ScreenPlatform& platform,
                                const RegionOptions& options)
{
    RegionSelection overlay(frozen, virtualRect, platform, options);
    return overlay.exec();
}
