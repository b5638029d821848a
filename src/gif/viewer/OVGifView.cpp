/*
 * Shows a GIF in a window of its own, with playback, stepping and ways to hand the file or a frame
 * to other programs. OpenGifViewerQuietly reads the file, builds the decoder, then creates, sizes
 * and shows the window; the two functions after it differ in how they report failure. During
 * playback showFrame picks the frame, asks the decoder for it and calls rearm, which starts a
 * single-shot timer that leads back to showFrame. Painting uses the last good picture in shown_
 * and never decodes.
 */
#include "gif/viewer/OVGifView.h"

#include "common/Fonts.h"
#include "common/ImageFiles.h"
#include "common/Raster.h"
#include "common/dialogs/MessageBox.h"
#include "common/dialogs/Prompt.h"
#include "editor/window/EditorWindows.h"
#include "platform/DesktopApps.h"
#include "platform/OpenWith.h"
#include "platform/ShowInFolder.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {

constexpr QRgb kBackground = 0xFF202226;
constexpr QRgb kBarFill = 0xFFF5F6F8;
constexpr QRgb kBarText = 0xFF5A6068;
constexpr int kButtonHeight = 30;
constexpr int kEdge = 10;
constexpr int kGap = 6;
constexpr int kPlayWidth = 92;
constexpr int kStepWidth = 34;
// Comes to 194: the forward button laid out in resizeEvent ends at 182, and 12 more keep the text
// off it. Change the two together.
constexpr int kBarTextX = kEdge + kPlayWidth + 2 * kStepWidth + 24;
// "Edit this frame", "Show in folder", "Open with…", their gaps and the right edge.
constexpr int kRightButtonsWidth = 116 + 110 + 100 + 2 * kGap + kEdge;

} // namespace

// The decoder must not be null and has to be initialised before delays_, which is computed from
// it.
OVGifView::OVGifView(const QString& path, std::unique_ptr<GifFrameDecoder> decoder, QWidget* parent)
    : QWidget(parent, Qt::Window), path_(path), decoder_(std::move(decoder)), delays_(GifDelaysMs(decoder_->structure()))
{
    setObjectName(QStringLiteral("OVGifView"));
    // The window deletes itself when closed, so it must be created with new, and a pointer to it
    // is good only while it is open.
    setAttribute(Qt::WA_DeleteOnClose);
    // Promises Qt that paintEvent covers every pixel; its two fills, picture area and bar, have to
    // go on spanning the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(FileNameOf(path_) + QStringLiteral(" \u2014 Orvello GIF"));

    auto button = [this](const QString& name, const QString& text, void (OVGifView::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        // The window keeps the keyboard: space plays and pauses instead of pressing a button.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    play_ = button(QStringLiteral("play"), QStringLiteral("Pause"), &OVGifView::togglePlaying);
    back_ = button(QStringLiteral("back"), QStringLiteral("\u2039"), &OVGifView::stepBack);
    forward_ = button(QStringLiteral("forward"), QStringLiteral("\u203A"), &OVGifView::stepForward);
    edit_ = button(QStringLiteral("editFrame"), QStringLiteral("Edit this frame"), &OVGifView::editThisFrame);
    folder_ = button(QStringLiteral("showInFolder"), QStringLiteral("Show in folder"), &OVGifView::showInFolder);
    openWith_ = button(QStringLiteral("openWith"), QStringLiteral("Open with\u2026"), &OVGifView::openWith);

    // Single-shot because each frame has its own delay: showFrame sets the timer anew for the
    // frame it has just put up.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { showFrame(index_ + 1); });
    shown_ = decoder_->frame(0);
    updateButtons();
    rearm();
}

OVGifView::~OVGifView() = default;

int OVGifView::armedIntervalMs() const
{
    return timer_.isActive() ? timer_.interval() : 0;
}

// Resuming gives the current frame its full delay again, however long it had been shown before the
// pause.
void OVGifView::setPlaying(bool playing)
{
    playing_ = playing;
    updateButtons();
    rearm();
}

void OVGifView::showFrame(int index)
{
    const int count = frameCount();
    // Wraps in both directions: with 5 frames, 5 becomes 0 and -1 becomes 4. The added count is
    // needed because % keeps the sign of a negative index.
    index_ = ((index % count) + count) % count;
    // A frame that cannot be decoded leaves the previous picture on the screen.
    const QImage image = decoder_->frame(index_);
    if (!image.isNull())
        shown_ = image;
    update();
    // Armed after decoding, so a slow frame delays the next one instead of letting timeouts pile
    // up.
    rearm();
}

void OVGifView::rearm()
{
    timer_.stop();
    if (!playing_ || frameCount() < 2)
        return;
    timer_.start(GifPlayIntervalMs(delays_[size_t(index_)]));
}

void OVGifView::updateButtons()
{
    play_->setText(playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
    back_->setEnabled(!playing_);
    forward_->setEnabled(!playing_);
}

void OVGifView::editThisFrame()
{
    if (playing_)
        setPlaying(false);
    if (shown_.isNull())
        return;
    // Uses the picture on the screen, which is an earlier frame's when the current one could not
    // be decoded. Transparent parts are laid on opaque white.
    const Raster frame = FlattenOnColor(Raster::fromQImage(shown_), 0xFFFFFFFFu);
    createEditorWindow(frame, QString(), FileNameOf(path_) + QStringLiteral(" frame %1").arg(unsigned(index_ + 1)));
}

void OVGifView::showInFolder()
{
    ShowInFolder(path_);
}

void OVGifView::openWith()
{
    QString parent;
    // The portal names an X11 parent window by its id in hexadecimal, so 60817415 becomes
    // "x11:3a00007". On other platforms the parent stays empty.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        parent = QStringLiteral("x11:%1").arg(quint64(winId()), 0, 16);
    // The desktop's own chooser through its portal; where there is none, the installed programs
    // that declare GIF files, and where there are none of those either, the default handler.
    OpenWithChooser(path_, parent, [view = QPointer<OVGifView>(this), path = path_] {
        // The window may be gone by the time this runs, so the callback has its own copy of the
        // path and a QPointer, which turns null, rather than this.
        const std::vector<DesktopApp> apps = DesktopAppsFor(QStringLiteral("image/gif"));
        if (apps.empty()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return;
        }
        std::vector<PromptField> fields(1);
        fields[0].label = QStringLiteral("Program");
        fields[0].kind = PromptField::Choice;
        // The field's value is an index into apps written as text, so the choices have to be added
        // in the order of apps. "0" preselects the first program.
        fields[0].value = QStringLiteral("0");
        for (const DesktopApp& app : apps)
            fields[0].choices << app.name;
        if (!ShowPrompt(view, QStringLiteral("Open %1 with").arg(FileNameOf(path)), fields))
            return;
        const int chosen = fields[0].value.toInt();
        if (chosen < 0 || chosen >= int(apps.size()))
            return;
        if (const Status started = LaunchDesktopApp(apps[size_t(chosen)], path); !started)
            ShowMessageBox(view, BoxIcon::Error,
                           QStringLiteral("Couldn't open %1 with %2.\n\n%3").arg(FileNameOf(path), apps[size_t(chosen)].name, started.error));
    });
}

// What is left above the bar with half the margin on each side: a 1024×844 window with a bar of 48
// and a margin of 24 gives 1000×772. This is the room GifViewerClientSize allowed for the picture.
QRect OVGifView::pictureArea() const
{
    const QRect above(0, 0, width(), height() - metrics_.barHeight);
    return above.adjusted(metrics_.margin / 2, metrics_.margin / 2, -metrics_.margin / 2, -metrics_.margin / 2);
}

void OVGifView::paintEvent(QPaintEvent*)
{
    // Widgets are double-buffered by the toolkit's backing store.
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), height() - metrics_.barHeight), QColor::fromRgba(kBackground));
    if (!shown_.isNull()) {
        const QRect target = GifPictureRect(shown_.size(), pictureArea());
        // Shrunk with smooth filtering; at its own size pixel for pixel.
        p.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != shown_.size());
        // Transparent pixels let the dark background filled above show through.
        p.drawImage(target, shown_);
    }
    const QRect bar(0, height() - metrics_.barHeight, width(), metrics_.barHeight);
    p.fillRect(bar, QColor::fromRgba(kBarFill));
    p.setFont(UiFont(12));
    p.setPen(QColor::fromRgba(kBarText));
    const int lineHeight = 16;
    // Kept clear of the buttons on the right when the window is made narrow.
    const int textRight = openWith_->x() - kGap;
    p.drawText(QRect(kBarTextX, bar.y() + (bar.height() - lineHeight) / 2, std::max(0, textRight - kBarTextX), lineHeight),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, barText());
}

int OVGifView::barWidthNeeded() const
{
    // The longest text the bar shows: the last frame's, whose seconds are the largest.
    const QString longest = GifBarText(frameCount() - 1, delays_);
    // Must measure with the font paintEvent draws in. A text 200 wide needs 194 + 200 + 6 + 348 =
    // 748.
    return kBarTextX + QFontMetrics(UiFont(12)).horizontalAdvance(longest) + kGap + kRightButtonsWidth;
}

void OVGifView::resizeEvent(QResizeEvent*)
{
    const int y = height() - metrics_.barHeight + (metrics_.barHeight - kButtonHeight) / 2;
    play_->setGeometry(kEdge, y, kPlayWidth, kButtonHeight);
    back_->setGeometry(kEdge + kPlayWidth + kGap, y, kStepWidth, kButtonHeight);
    forward_->setGeometry(kEdge + kPlayWidth + kGap + kStepWidth + kGap, y, kStepWidth, kButtonHeight);
    int right = width() - kEdge;
    // Placed from the right edge inwards; the widths must match those summed in
    // kRightButtonsWidth. In a window 748 wide the buttons start at 622, 506 and 400, so the text
    // may run from 194 to 394, exactly the 200 that barWidthNeeded counted.
    for (auto [b, w] : {std::pair{edit_, 116}, std::pair{folder_, 110}, std::pair{openWith_, 100}}) {
        b->setGeometry(right - w, y, w, kButtonHeight);
        right -= w + kGap;
    }
}

void OVGifView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space: togglePlaying(); return;
    case Qt::Key_Left:
        // Same rule as the disabled step buttons: while playing, the arrow keys are swallowed
        // without effect.
        if (!playing_)
            stepBack();
        return;
    case Qt::Key_Right:
        if (!playing_)
            stepForward();
        return;
    case Qt::Key_Escape: close(); return;
    default: QWidget::keyPressEvent(event);
    }
}

Result<OVGifView*> OpenGifViewerQuietly(const QString& path)
{
    using R = Result<OVGifView*>;
    Result<QByteArray> bytes = ReadWholeFile(path, kMaxGifViewerFileBytes);
    if (!bytes)
        return R::Fail(bytes.error);
    auto decoder = GifFrameDecoder::open(std::move(bytes.value));
    if (!decoder)
        return R::Fail(decoder.error);
    auto* view = new OVGifView(path, std::move(decoder.value));
    // Opens on the screen under the mouse pointer, or the primary one when the pointer is on none.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 860);
    // Wide enough for the bar's text between its buttons.
    GifViewerMetrics metrics;
    // The text can only be measured once the view exists, so it is built before its size is known.
    // The bar height and margin used here have to agree with the view's own metrics_, or the
    // picture would not fit the area left for it.
    metrics.minWidth = std::max(metrics.minWidth, view->barWidthNeeded());
    const QSize client = GifViewerClientSize(view->shownFrame().size(), work.size(), metrics);
    view->resize(client);
    view->move(work.x() + (work.width() - client.width()) / 2, work.y() + (work.height() - client.height()) / 2);
    view->show();
    view->raise();
    view->activateWindow();
    return R::Ok(view);
}

// Reports failure itself, naming the file but not the reason, and returns null.
OVGifView* OpenGifViewer(const QString& path)
{
    Result<OVGifView*> view = OpenGifViewerQuietly(path);
    if (!view) {
        ShowMessageBox(nullptr, BoxIcon::Warning, QStringLiteral("Couldn't open ") + FileNameOf(path));
        return nullptr;
    }
    return view.value;
}

// Shows no message of its own: the reason goes back in the Status for the caller to present.
Status OpenAnimatedGif(const QString& path)
{
    const Result<OVGifView*> view = OpenGifViewerQuietly(path);
    return view ? Status::Ok() : Status::Fail(view.error);
}
