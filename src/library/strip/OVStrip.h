#pragma once
// The library strip: the band along the bottom of an editor window that shows the window's
// library (library/LibraryIndex.h) as a row of tiles after a header with the title, the search box
// and the count line.
//
// Interface for the editor window that hosts it (StripPane.h does all of this for OVEditor):
// - Construct it with the window's Library and Document records; both must outlive the strip. The
//   window sets Library::folder and Library::tagsPath first, places the strip (height 104 above
//   the status bar, hidden while ShowStrip is off) and registers a library-changed listener
//   (common/LibraryChanged.h) that calls refresh(). setDark() follows the editor's theme.
// - refresh() rebuilds the library (refreshLibrary) and repaints; call it after every change the
//   window makes to its document's file or its set-aside list (save, replace, open).
// - The strip does on its own what needs no window: the search, thumbnails (made on a worker
//   thread and painted when they arrive), drag out as text/uri-list, copy image, play a video in
//   the default player, the tags prompt, show in folder, delete to the trash and the two discard
//   questions. Everything that changes the window's document or belongs to another part of the
//   program is a signal:
//     openSetAsideRequested(index)   bring back lib.setAside[index] (openSetAside with the canvas's
//                                    view, then lay out and refresh)
//     openFileRequested(entry)       loadLibraryFile(entry), then replaceDocument; a file that
//                                    cannot be read leaves the window as it was
//     openInNewWindowRequested(entry), openVideoRequested(entry) (trimmer),
//     openGifRequested(entry) (GIF viewer), pinRequested, searchRequested, uploadRequested
//     saveAsRequested(setAsideId)    0 for the window's own capture; otherwise open that set-aside
//                                    document first, then save as
//     failed(message)                a command of the strip failed (delete, tags); show it
// - Clicks follow the library's rules: the current capture and the file already open do nothing,
//   a file with a set-aside version brings that version back.
#include "library/LibraryIndex.h"
#include "library/Tags.h"
#include "library/Thumbnails.h"

#include <QPoint>
#include <QSet>
#include <QWidget>

class QLineEdit;
class QMenu;
class QMimeData;

// The count line under "Library": how many entries the strip shows, as captures ("1 capture",
// "2 captures") or, while a search is typed, as matches ("1 match", "0 matches"), and then how many
// of them are unsaved (" • 1 unsaved") when any are.
QString stripCountText(qsizetype shown, bool searching, qsizetype unsaved);

class OVStrip : public QWidget {
    Q_OBJECT
public:
    OVStrip(Library& library, Document& document, QWidget* parent = nullptr);
    ~OVStrip() override;

    void refresh();
    // The list was rebuilt by the caller (openSetAside, replaceDocument): repaint it as refresh
    // does, without scanning the folder again.
    void rebuilt();
    void setDark(bool dark);
    bool isDark() const { return dark_; }

    // The drag data of a file entry: its URI as text/uri-list (the bytes of the name kept, so odd
    // names survive). Null for unsaved entries.
    static QMimeData* mimeDataFor(const LibraryEntry& entry);

    // For tests and the window's layout.
    QRect tileRect(int index) const;
    int tileAt(QPoint pos) const;
    int hoveredTile() const { return hover_; }
    QString countText() const;
    QLineEdit* searchBox() const { return search_; }
    ThumbnailLoader& thumbnails() { return *loader_; }
    // The largest horizontal scroll for the current width and list.
    int maxScroll() const;

signals:
    void openSetAsideRequested(int setAsideIndex);
    void openFileRequested(const LibraryEntry& entry);
    void openInNewWindowRequested(const LibraryEntry& entry);
    void openVideoRequested(const LibraryEntry& entry);
    void openGifRequested(const LibraryEntry& entry);
    void pinRequested(const LibraryEntry& entry);
    void searchRequested(const LibraryEntry& entry);
    void uploadRequested(const LibraryEntry& entry);
    void saveAsRequested(int32_t setAsideId);
    void failed(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void activate(int index);
    void startDrag(int index);
    void showMenu(int index, QPoint globalPos);
    void editTags(const LibraryEntry& entry);
    void deleteFile(const LibraryEntry& entry);
    bool confirm(const QString& text);
    void thumbnailArrived(const QByteArray& nativePath, qint64 mtimeNs, const QImage& picture);
    void applyColours();
    void setHover(int index);
    bool isCurrent(const LibraryEntry& entry) const;
    void paintTile(QPainter& p, int index);

    Library& lib_;
    Document& doc_;
    QLineEdit* search_ = nullptr;
    std::unique_ptr<ThumbnailLoader> loader_;
    TagsSnapshot tags_;             // read once per rebuild, for the captions
    bool dark_ = false;
    int hover_ = -1;
    int press_ = -1;
    QPoint pressPos_;
};
