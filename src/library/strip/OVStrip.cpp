/*
 * Draws the library as a scrolling row of tiles and turns mouse input into commands. The entries,
 * the search text and the scroll position live in the shared Library; the strip itself keeps only
 * tile indexes for hover and press, a tag snapshot and the thumbnail loader. A refresh rebuilds
 * the entries and then resets that index state, which would otherwise point into the old list.
 * Painting finds the tiles in view and asks the loader for missing pictures, whose arrival
 * repaints their tiles. Clicks, drags and menus work on copies of an entry, because the list may
 * be rebuilt while they run.
 */
#include "library/strip/OVStrip.h"

#include "common/Clipboard.h"
#include "common/Fonts.h"
#include "common/ImageFiles.h"
#include "common/dialogs/MessageBox.h"
#include "common/dialogs/Prompt.h"
#include "editor/canvas/EditorTheme.h"
#include "common/LibraryChanged.h"
#include "library/Tags.h"
#include "library/Trash.h"
#include "platform/ShowInFolder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Layout in device-independent pixels.
constexpr int kHeaderWidth = 196;
constexpr int kTileWidth = 112;
// The step is 8 more than the tile width, and that gap belongs to no tile: a click there hits
// nothing.
constexpr int kTileStep = 120;       // tile and gap
constexpr int kTileTop = 8;
constexpr int kTileBottomMargin = 6;
constexpr int kCaptionHeight = 20;
constexpr int kDragDistance = 6;     // a press that moves further starts a drag
// File pictures held at once: a few screens of tiles around the view, whatever the folder holds.
constexpr int kHeldPictures = 64;
constexpr QRgb kCurrentBorder = 0xFF1E88E5;
// The first byte is alpha, so both badge fills let a little of the picture show through.
constexpr QRgb kStatusBadge = 0xEBD66E00;
constexpr QRgb kKindBadge = 0xC8141414;

QFont stripFont(int px, bool bold)
{
    QFont f = UiFont(px);
    f.setBold(bold);
    return f;
}

// An empty result means no badge, which is what plain images and unsaved captures get.
QString kindBadge(const LibraryEntry& e)
{
    if (e.isUnsaved())
        return {};
    const QString ext = ExtensionOf(e.path);
    if (ext == QLatin1String(".mp4"))
        return QStringLiteral("VIDEO");
    if (ext == QLatin1String(".gif"))
        return QStringLiteral("GIF");
    if (ext == QLatin1String(".orvp"))
        return QStringLiteral("PROJECT");
    return {};
}

bool isVideo(const LibraryEntry& e)
{
    return !e.isUnsaved() && ExtensionOf(e.path) == QLatin1String(".mp4");
}

// A badge: white bold text on a filled box whose left edge is at x.
void drawBadge(QPainter& p, int x, int y, const QString& text, QRgb fill)
{
    p.setFont(stripFont(9, true));
    const QFontMetrics fm(p.font());
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    // fromRgba keeps the alpha byte; constructing a QColor straight from the number would make the
    // fill opaque.
    p.fillRect(QRect(x, y, tw + 4, th), QColor::fromRgba(fill));
    p.setPen(Qt::white);
    p.drawText(QRect(x + 2, y, tw + 2, th), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace

OVStrip::OVStrip(Library& library, Document& document, QWidget* parent)
    : QWidget(parent), lib_(library), doc_(document)
{
    setObjectName(QStringLiteral("OVStrip"));
    // paintEvent fills the whole strip, so Qt needn't erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events would arrive only while a button is held, and tiles would not
    // highlight under the pointer.
    setMouseTracking(true);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("stripSearch"));
    search_->setPlaceholderText(QStringLiteral("Search names & tags"));
    search_->setFont(UiFont(14));
    search_->setGeometry(10, 30, 176, 24);
    // Each change of the text is stored in the Library first, because the refresh that follows is
    // given only the Library and the Document.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        lib_.searchText = text;
        refresh();
    });
    // The larger cache size when a tile's picture area needs more than 128 device pixels.
    const qreal dpr = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    // At a ratio of 1 a tile needs 112 pixels and the normal size is enough; at 1.25 it needs 140
    // and the large one is used. The choice is made once, here.
    loader_ = std::make_unique<ThumbnailLoader>(kTileWidth * dpr > kThumbNormal ? kThumbLarge : kThumbNormal);
    connect(loader_.get(), &ThumbnailLoader::thumbnailReady, this, &OVStrip::thumbnailArrived);
    applyColours();
}

OVStrip::~OVStrip() = default;

void OVStrip::refresh()
{
    refreshLibrary(lib_, doc_);
    rebuilt();
}

// Must follow every rebuild of the entries. Queued picture requests are dropped, since the next
// paint asks again for what is in view. Hover and press are cleared because their indexes belong
// to the old list, so a button released after a rebuild activates nothing.
void OVStrip::rebuilt()
{
    loader_->clearPending();
    hover_ = press_ = -1;
    tags_ = readAllTags(lib_.tagsPath);
    update();
}

void OVStrip::setDark(bool dark)
{
    dark_ = dark;
    applyColours();
    update();
}

// Needs the search box to exist, so the constructor calls it last. The strip's own colours are
// looked up during painting and need no update here.
void OVStrip::applyColours()
{
    QPalette pal = search_->palette();
    pal.setColor(QPalette::Base, themeColour(ThemeRole::EditBackground, dark_));
    pal.setColor(QPalette::Text, themeColour(ThemeRole::ControlText, dark_));
    QColor cue = themeColour(ThemeRole::ControlText, dark_);
    // The placeholder uses the text colour at a bit over half opacity, so it reads as a hint in
    // both themes.
    cue.setAlpha(140);
    pal.setColor(QPalette::PlaceholderText, cue);
    search_->setPalette(pal);
    // The edge of the box drawn as the style would lose it against the dark strip.
    search_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 2px; padding: 0 3px; }"
                                          "QLineEdit:focus { border-color: #1E88E5; }")
                               .arg(themeColour(ThemeRole::PropsButtonBorder, dark_).name()));
}

// The caller owns the returned object. A null result is how startDrag learns that an entry can't
// be dragged.
QMimeData* OVStrip::mimeDataFor(const LibraryEntry& entry)
{
    if (entry.isUnsaved() || entry.nativePath.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    // Set as bytes, not through QUrl, so a name that is not UTF-8 keeps its exact bytes.
    data->setData(QStringLiteral("text/uri-list"), thumbnailUri(entry.nativePath) + "\r\n");
    return data;
}

// Gives widget coordinates after scrolling. With a scroll of 50, tile 2 starts at 196 + 240 - 50 =
// 386. In a strip 104 high the tile is 104 - 6 - 8 = 90 high. The index isn't checked, and the
// result may lie under the header or outside the widget.
QRect OVStrip::tileRect(int index) const
{
    const int left = kHeaderWidth + index * kTileStep - lib_.stripScroll;
    return QRect(left, kTileTop, kTileWidth, std::max(1, height() - kTileBottomMargin - kTileTop));
}

int OVStrip::tileAt(QPoint pos) const
{
    // Matches the clip edge in paintEvent, so the part of a tile scrolled under the header can't
    // be clicked.
    if (pos.x() < kHeaderWidth - 4)
        return -1;
    int hit = -1;
    for (int i = 0; i < int(lib_.entries.size()); ++i)
        if (tileRect(i).contains(pos))
            hit = i;
    return hit;
}

// Ten entries in a strip 800 wide give 196 + 1200 + 16 - 800 = 612, where the 16 leaves room after
// the last tile. The result is zero or negative when everything fits, so callers must handle that
// before using it as a limit.
int OVStrip::maxScroll() const
{
    return kHeaderWidth + kTileStep * int(lib_.entries.size()) + 16 - width();
}

QString stripCountText(qsizetype shown, bool searching, qsizetype unsaved)
{
    QString text = QString::number(shown) + QLatin1Char(' ');
    if (searching)
        text += shown == 1 ? QStringLiteral("match") : QStringLiteral("matches");
    else
        text += shown == 1 ? QStringLiteral("capture") : QStringLiteral("captures");
    if (unsaved)
        text += QStringLiteral(" • ") + QString::number(unsaved) + QStringLiteral(" unsaved");
    return text;
}

// Counts the entries as listed, so while a search is typed the unsaved number covers only the
// matches.
QString OVStrip::countText() const
{
    const auto unsaved = std::count_if(lib_.entries.begin(), lib_.entries.end(),
                                       [](const LibraryEntry& e) { return e.isUnsaved(); });
    return stripCountText(qsizetype(lib_.entries.size()), !lib_.searchText.isEmpty(), qsizetype(unsaved));
}

// An unsaved capture is current by its kind, a file by having the path the document was opened
// from or saved to. Set-aside captures are never current.
bool OVStrip::isCurrent(const LibraryEntry& e) const
{
    return e.entryKind == EntryKind::CurrentCapture
           || (e.entryKind == EntryKind::FileEntry && samePath(e.path, doc_.filePath));
}

void OVStrip::resizeEvent(QResizeEvent* event)
{
    search_->setGeometry(10, 30, 176, 24);
    QWidget::resizeEvent(event);
}

void OVStrip::paintEvent(QPaintEvent* event)
{
    // Qt's backing store already paints off-screen; the whole strip shows at once. Only what
    // needs it is drawn again: a picture that arrives repaints its own tile.
    const QRect dirty = event->rect();
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QColor text = themeColour(ThemeRole::StripText, dark_);
    p.fillRect(rect(), themeColour(ThemeRole::StripBackground, dark_));
    p.fillRect(QRect(0, 0, width(), 1), themeColour(ThemeRole::Separator, dark_));

    // When one tile is repainted, the header lies outside the painted region and keeps its pixels,
    // so its text can be skipped.
    if (dirty.left() < kHeaderWidth) {
        p.setPen(text);
        p.setFont(stripFont(11, true));
        p.drawText(QRect(10, 8, kHeaderWidth - 14, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Library"));
        p.setFont(stripFont(10, false));
        p.drawText(QRect(10, 62, kHeaderWidth - 14, 18), Qt::AlignLeft | Qt::AlignTop, countText());
    }

    // Tiles scrolled to the left vanish at this edge instead of covering the title and the count.
    p.setClipRect(QRect(kHeaderWidth - 4, 0, width(), height()));
    if (lib_.entries.empty()) {
        const QString empty = lib_.searchText.isEmpty()
                                  ? QStringLiteral("Your captures will appear here (") + lib_.folder + QStringLiteral(")")
                                  : QStringLiteral("Nothing matches your search");
        p.setPen(text);
        p.drawText(QRect(kHeaderWidth, kTileTop, width() - kHeaderWidth, height() - kTileTop),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, empty);
        return;
    }
    // The pictures still missing in view are asked for ahead of any asked for earlier.
    std::vector<ThumbnailRequest> wanted;
    // Left edges grow with the index, so the first tile past the right edge ends the loop, while
    // tiles hidden on the left are only skipped.
    for (int i = 0; i < int(lib_.entries.size()); ++i) {
        const QRect r = tileRect(i);
        if (r.right() + 1 < kHeaderWidth - 8)
            continue;
        if (r.left() > width())
            break;
        if (r.intersects(dirty))
            paintTile(p, i);
        const LibraryEntry& e = lib_.entries[size_t(i)];
        // Pictures are collected for every tile in view, even those outside the repainted area. An
        // entry whose picture failed has thumbnailDone set and isn't asked for again.
        if (e.entryKind == EntryKind::FileEntry && !e.thumbnailDone)
            wanted.push_back({e.nativePath, e.time});
    }
    loader_->requestFirst(wanted);
}

// Paints from the background up: tile shape, picture, badges, caption. It writes to the entry too,
// since the window's own capture gets its thumbnail renewed at each paint.
void OVStrip::paintTile(QPainter& p, int index)
{
    LibraryEntry& e = lib_.entries[size_t(index)];
    const QRect r = tileRect(index);

    // A file's picture comes from the loader (paintEvent asks); the tile shows without it meanwhile.
    if (e.entryKind == EntryKind::CurrentCapture)
        e.thumbnail = currentThumbnail(lib_, doc_);

    const bool current = isCurrent(e);
    QColor fill = themeColour(index == hover_ ? ThemeRole::StripTileHover : ThemeRole::StripTile, dark_);
    // A pressed tile moves away from its fill in the direction visible in the theme: lighter on
    // dark, darker on light.
    if (index == press_)
        fill = dark_ ? fill.lighter(118) : fill.darker(108);
    const double radius = std::min({r.width() / 4.0, r.height() / 4.0, 16.0});
    QPainterPath shape;
    // The half-pixel inset puts a one-pixel outline on pixel centres, so it stays sharp with
    // antialiasing.
    shape.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(shape, fill);
    p.setPen(current ? QPen(QColor::fromRgba(kCurrentBorder), 2) : QPen(themeColour(ThemeRole::Separator, dark_), 1));
    p.drawPath(shape);

    const int pictureArea = r.height() - kCaptionHeight;
    if (e.thumbnail && !e.thumbnail->isEmpty()) {
        const QImage picture = e.thumbnail->toQImage();
        // The smaller ratio fits the whole picture. In a tile 90 high the picture area is 70, so a
        // 1920 x 1080 image gets min(66 / 1080, 104 / 1920) = 0.054 and is drawn about 104 x 58.
        // Small pictures are enlarged by the same rule.
        const double scale = std::min(double(pictureArea - 4) / picture.height(), double(r.width() - 8) / picture.width());
        const QSizeF size(picture.width() * scale, picture.height() * scale);
        const QPointF at(r.left() + (r.width() - size.width()) / 2, r.top() + 4 + (pictureArea - 4 - size.height()) / 2);
        p.drawImage(QRectF(at, size), picture);
    } else if (e.thumbnailDone && !e.isUnsaved()) {
        // No picture could be made: the file's type in place of one.
        QColor faint = themeColour(ThemeRole::StripText, dark_);
        faint.setAlpha(110);
        p.setPen(faint);
        p.setFont(stripFont(13, true));
        p.drawText(QRect(r.left(), r.top() + 4, r.width(), pictureArea - 4), Qt::AlignCenter,
                   ExtensionOf(e.path).mid(1).toUpper());
    }

    const bool unsaved = e.isUnsaved();
    // The open document's unsaved changes are known from doc_.dirty, not from its entry, so both
    // are checked. An unsaved capture says UNSAVED even when it was also edited.
    if (e.edited || unsaved || (current && doc_.dirty)) {
        const QString status = unsaved ? QStringLiteral("UNSAVED") : QStringLiteral("EDITED");
        p.setFont(stripFont(9, true));
        const int tw = QFontMetrics(p.font()).horizontalAdvance(status);
        // The badge is 4 wider than its text, so starting 9 further left leaves a margin of 5 at
        // the tile's right edge.
        drawBadge(p, r.right() + 1 - tw - 9, r.top() + 5, status, kStatusBadge);
    }
    if (const QString kind = kindBadge(e); !kind.isEmpty())
        drawBadge(p, r.left() + 5, r.top() + 5, kind, kKindBadge);

    QString caption = e.name;
    if (!unsaved) {
        caption = FileNameOf(e.path);
        // Tags go in front of the name, so when the caption is too long the end of the file name
        // is cut first.
        if (const QString tags = tags_.read(e.path); !tags.isEmpty())
            caption = QLatin1Char('#') + tags + QStringLiteral("  ") + caption;
    }
    p.setFont(stripFont(10, false));
    p.setPen(themeColour(ThemeRole::StripText, dark_));
    const QRect captionRect(r.left() + 3, r.top() + pictureArea + 2, r.width() - 6, 16);
    // A line break in a file name is shown as a return arrow, which keeps the caption on one line.
    caption.replace(QLatin1Char('\n'), QChar(0x21B5));
    p.drawText(captionRect, Qt::AlignCenter, QFontMetrics(p.font()).elidedText(caption, Qt::ElideRight, captionRect.width()));
}

// Stores an arrived picture and then limits how many are held. The pass over the list also counts
// the pictures held by file entries, which decides whether some must be dropped.
void OVStrip::thumbnailArrived(const QByteArray& nativePath, qint64 mtimeNs, const QImage& picture)
{
    int held = 0;
    for (int i = 0; i < int(lib_.entries.size()); ++i) {
        LibraryEntry& e = lib_.entries[size_t(i)];
        if (e.entryKind != EntryKind::FileEntry)
            continue;
        // The time must match as well as the path, so a picture made from an earlier state of the
        // file isn't put on an entry with a newer time.
        if (e.nativePath == nativePath && e.time == mtimeNs) {
            // A null image means none could be made. The entry still counts as done, and paintTile
            // then shows the file type.
            e.thumbnail = picture.isNull() ? RasterPtr() : MakeRasterPtr(Raster::fromQImage(picture));
            e.thumbnailDone = true;
            update(tileRect(i));
        }
        held += e.thumbnail ? 1 : 0;
    }
    if (held <= kHeldPictures)
        return;
    // Pictures only near the view: those of the tiles farthest from its middle go first and are
    // read again from the thumbnail cache when their tiles come back.
    const int middle = (lib_.stripScroll + (width() - kHeaderWidth) / 2) / kTileStep;
    // With a scroll of 600 in a strip 1000 wide, the middle is (600 + 402) / 120, tile 8.
    // Distances are counted in tiles from there.
    std::vector<std::pair<int, int>> byDistance; // distance, index
    for (int i = 0; i < int(lib_.entries.size()); ++i)
        if (lib_.entries[size_t(i)].entryKind == EntryKind::FileEntry && lib_.entries[size_t(i)].thumbnail)
            byDistance.emplace_back(std::abs(i - middle), i);
    std::sort(byDistance.begin(), byDistance.end(), std::greater<>());
    // The farthest come first after the sort, so with 66 pictures held the first two are dropped.
    for (int k = 0; k < held - kHeldPictures; ++k) {
        LibraryEntry& e = lib_.entries[size_t(byDistance[size_t(k)].second)];
        e.thumbnail.reset();
        // Marks the picture as missing again; otherwise paintEvent wouldn't ask for it when the
        // tile comes back.
        e.thumbnailDone = false;
    }
}

void OVStrip::setHover(int index)
{
    if (index == hover_)
        return;
    hover_ = index;
    update();
}

void OVStrip::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // While a tile is pressed the hover stays put, and movement only decides between click and
    // drag. A move of exactly 6 pixels is still a click; 7 on either axis starts a drag.
    if (press_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        if (std::abs(pos.x() - pressPos_.x()) > kDragDistance || std::abs(pos.y() - pressPos_.y()) > kDragDistance) {
            const int index = press_;
            // Cleared before the drag, which runs its own event loop, so the release at its end
            // can't also count as a click.
            press_ = -1;
            startDrag(index);
        }
        return;
    }
    setHover(tileAt(pos));
}

void OVStrip::leaveEvent(QEvent* event)
{
    setHover(-1);
    QWidget::leaveEvent(event);
}

void OVStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = tileAt(event->position().toPoint());
    if (index < 0)
        return;
    press_ = index;
    pressPos_ = event->position().toPoint();
    update(tileRect(index));
}

// Activates the tile that was pressed, not the one under the pointer. A drag or a rebuild in
// between has set press_ to -1, and the release does nothing.
void OVStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || press_ < 0)
        return;
    const int index = press_;
    press_ = -1;
    update();
    activate(index);
}

void OVStrip::wheelEvent(QWheelEvent* event)
{
    const int largest = maxScroll();
    // Turning the wheel down gives a negative y, which moves the row forward. A usual notch is 120
    // units, exactly one tile step.
    const int delta = event->angleDelta().x() - event->angleDelta().y();
    // When everything fits, the limit can be negative and must not reach clamp, which needs its
    // lower bound not to exceed the upper.
    lib_.stripScroll = largest > 0 ? std::clamp(lib_.stripScroll + delta, 0, largest) : 0;
    // The tiles moved under a still pointer, so no move event will correct the hover.
    hover_ = tileAt(event->position().toPoint());
    update();
    event->accept();
}

// Decides what a click or the menu's open command does. Videos and animated GIFs go to their
// viewers first, whatever the document holds. For other files the open one is left alone, a
// set-aside version is preferred so its edits come back, and only then is the file itself loaded.
void OVStrip::activate(int index)
{
    if (index < 0 || size_t(index) >= lib_.entries.size())
        return;
    // A copy: the window's answer may rebuild the list.
    const LibraryEntry e = lib_.entries[size_t(index)];
    switch (e.entryKind) {
    case EntryKind::CurrentCapture:
        return;
    case EntryKind::SetAsideCapture:
        // The signal carries a position in the set-aside list, so the entry's id is translated
        // just before sending. If the capture is gone, nothing is sent.
        if (const int i = findSetAsideById(lib_, e.setAsideId); i >= 0)
            emit openSetAsideRequested(i);
        return;
    case EntryKind::FileEntry:
        break;
    }
    if (isVideo(e))
        emit openVideoRequested(e);
    else if (isAnimatedGif(e))
        emit openGifRequested(e);
    else if (samePath(e.path, doc_.filePath))
        return;
    else if (const int i = findSetAside(lib_, e.path); i >= 0)
        emit openSetAsideRequested(i);
    else
        emit openFileRequested(e);
}

void OVStrip::startDrag(int index)
{
    // Copied because exec runs an event loop in which the list may be rebuilt.
    const LibraryEntry e = lib_.entries[size_t(index)];
    QMimeData* data = mimeDataFor(e);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    if (e.thumbnail && !e.thumbnail->isEmpty())
        drag->setPixmap(QPixmap::fromImage(e.thumbnail->toQImage().scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The target's choice does not matter: the file stays where it is.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    update();
}

void OVStrip::contextMenuEvent(QContextMenuEvent* event)
{
    const int index = tileAt(event->pos());
    if (index < 0)
        return;
    // Highlights the tile the menu will act on, even if the pointer hadn't moved over it.
    setHover(index);
    showMenu(index, event->globalPos());
}

bool OVStrip::confirm(const QString& text)
{
    return AskQuestion(this, BoxIcon::Warning, text, true) == BoxAnswer::Ok;
}

// Builds one of two menus, for unsaved captures or for files. The actions hold copies of the
// entry, which stay valid if the list is rebuilt while the menu or a question is open.
void OVStrip::showMenu(int index, QPoint globalPos)
{
    const LibraryEntry e = lib_.entries[size_t(index)];
    QMenu menu(this);
    if (e.isUnsaved()) {
        const bool setAside = e.entryKind == EntryKind::SetAsideCapture;
        if (setAside)
            menu.addAction(QStringLiteral("Open"), this, [this, index] { activate(index); });
        menu.addAction(QStringLiteral("Save as…"), this, [this, e] { emit saveAsRequested(e.setAsideId); });
        if (setAside) {
            menu.addSeparator();
            menu.addAction(QStringLiteral("Discard"), this, [this, e] {
                if (!confirm(QStringLiteral("Discard this unsaved capture? This can't be undone.")))
                    return;
                // The id is looked up after the answer, because positions in the set-aside list
                // may have shifted meanwhile.
                if (discardSetAside(lib_, findSetAsideById(lib_, e.setAsideId)))
                    refresh();
            });
        }
        menu.exec(globalPos);
        return;
    }

    const bool video = isVideo(e);
    if (video) {
        menu.addAction(QStringLiteral("Open in trimmer"), this, [this, index] { activate(index); });
        // The address is built from the native bytes, as for a drag, so unusual file names reach
        // the player unchanged.
        menu.addAction(QStringLiteral("Play in default player"), this,
                       [e] { QDesktopServices::openUrl(QUrl::fromEncoded(thumbnailUri(e.nativePath))); });
    } else {
        menu.addAction(QStringLiteral("Open"), this, [this, index] { activate(index); });
        menu.addAction(QStringLiteral("Open in new window"), this, [this, e] { emit openInNewWindowRequested(e); });
        menu.addAction(QStringLiteral("Copy image"), this, [e] {
            // A file that cannot be read is left alone.
            if (Result<Raster> image = loadLibraryFileBase(e))
                CopyImageToClipboard(image.value);
        });
        menu.addAction(QStringLiteral("Pin to screen"), this, [this, e] { emit pinRequested(e); });
    }
    menu.addAction(video ? QStringLiteral("Search Google (first frame)") : QStringLiteral("Search Google"), this,
                   [this, e] { emit searchRequested(e); });
    menu.addAction(QStringLiteral("Upload and copy link"), this, [this, e] { emit uploadRequested(e); });
    // Offered only when a set-aside version exists, since that version is what gets discarded.
    // Edits in the currently open document don't bring this item up by themselves.
    if (e.edited && findSetAside(lib_, e.path) >= 0) {
        menu.addAction(QStringLiteral("Discard unsaved edits"), this, [this, e] {
            if (!confirm(QStringLiteral("Discard your unsaved edits to ") + FileNameOf(e.path) + QStringLiteral("?")))
                return;
            if (discardSetAside(lib_, findSetAside(lib_, e.path)))
                refresh();
        });
    }
    menu.addAction(QStringLiteral("Tags…"), this, [this, e] { editTags(e); });
    menu.addAction(QStringLiteral("Show in folder"), this, [e] { ShowInFolder(e.path); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Delete (to Trash)"), this, [this, e] { deleteFile(e); });
    menu.exec(globalPos);
}

void OVStrip::editTags(const LibraryEntry& e)
{
    PromptField field;
    field.label = QStringLiteral("Tags (comma separated)");
    field.value = readTags(lib_.tagsPath, e.path);
    std::vector<PromptField> fields{field};
    // The prompt writes the answer back into fields, so the new text is read from there and not
    // from field. Cancelling leaves the stored tags as they were.
    if (!ShowPrompt(this, QStringLiteral("Tags"), fields,
                    QStringLiteral("Tags for ") + FileNameOf(e.path) + QStringLiteral(". Search the strip by name or tag.")))
        return;
    if (Status written = writeTags(lib_.tagsPath, e.path, fields[0].value); !written) {
        emit failed(written.error);
        return;
    }
    // The strip isn't refreshed here directly; the broadcast reaches the listener its window
    // registers, which calls refresh.
    BroadcastLibraryChanged();
}

void OVStrip::deleteFile(const LibraryEntry& e)
{
    // No question of our own: the trash is the undo.
    if (Status moved = moveFileToTrash(e.nativePath); !moved) {
        emit failed(QStringLiteral("Couldn't delete ") + FileNameOf(e.path) + QStringLiteral(":\n") + moved.error);
        return;
    }
    // Done only after the move succeeded, so a file that couldn't be deleted keeps its tags.
    writeTags(lib_.tagsPath, e.path, QString());
    BroadcastLibraryChanged();
}
