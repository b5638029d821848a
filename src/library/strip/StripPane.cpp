#include "library/strip/StripPane.h"

#include "common/ImageFiles.h"
#include "editor/model/Document.h"
#include "gif/viewer/OVGifView.h"
#include "library/LibraryIndex.h"
#include "library/SetAside.h"
#include "library/Tags.h"
#include "library/Thumbnails.h"
#include "library/strip/OVStrip.h"
#include "settings/Settings.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

namespace {

class StripPane final : public LibraryPane {
public:
    StripPane(Document& document, LibraryPaneHost host, QWidget* parent)
        : doc_(document), host_(std::move(host))
    {
        lib_.folder = TheSettings().Folder;
        lib_.tagsPath = defaultTagsPath();
        strip_ = new OVStrip(lib_, doc_, parent);
        OVStrip* s = strip_;
        QObject::connect(s, &OVStrip::openSetAsideRequested, s, [this](int index) { openSetAside(index); });
        QObject::connect(s, &OVStrip::openFileRequested, s, [this](const LibraryEntry& e) { openFile(e); });
        QObject::connect(s, &OVStrip::openInNewWindowRequested, s,
                         [this](const LibraryEntry& e) { host_.openInNewWindow(e.path); });
        QObject::connect(s, &OVStrip::openVideoRequested, s, [this](const LibraryEntry& e) { playVideo(e); });
        // The viewer says itself when the file cannot be shown.
        QObject::connect(s, &OVStrip::openGifRequested, s, [](const LibraryEntry& e) { OpenGifViewer(e.path); });
        QObject::connect(s, &OVStrip::pinRequested, s,
                         [this](const LibraryEntry&) { host_.notAvailable(QStringLiteral("Pin to screen")); });
        QObject::connect(s, &OVStrip::searchRequested, s,
                         [this](const LibraryEntry&) { host_.notAvailable(QStringLiteral("Image search")); });
        QObject::connect(s, &OVStrip::uploadRequested, s,
                         [this](const LibraryEntry&) { host_.notAvailable(QStringLiteral("Upload")); });
        QObject::connect(s, &OVStrip::saveAsRequested, s, [this](int32_t id) { saveAs(id); });
        QObject::connect(s, &OVStrip::failed, s, [this](const QString& message) { host_.showError(message); });
        listener_ = addListener(doc_, [this](DocChanges what) { documentChanged(what); });
        strip_->refresh();
        listed_ = listedState();
    }

    ~StripPane() override
    {
        removeListener(doc_, listener_);
        // The strip's signals call into this pane: it goes first.
        delete strip_.data();
    }

    QWidget* widget() override { return strip_; }

    void refresh() override
    {
        lib_.folder = TheSettings().Folder;
        strip_->refresh();
        listed_ = listedState();
    }

    void setDark(bool dark) override { strip_->setDark(dark); }

    void replaceDocument(RasterPtr image, std::vector<Obj> objects, const QString& filePath,
                         const QString& captureTitle) override
    {
        host_.beforeSwap();
        swapping_ = true;
        ::replaceDocument(lib_, doc_, host_.view(), std::move(image), std::move(objects), filePath, captureTitle);
        swapping_ = false;
        swapped(false);
    }

    int unsavedCount() const override { return ::unsavedCount(lib_, doc_); }
    int setAsideCount() const override { return int(lib_.setAside.size()); }

    void documentSaved(const QString& path) override
    {
        // Kept under the file's name it would mark the new file as edited, open in place of it and
        // be dropped when the file is set aside again; as a capture of its own it stays reachable.
        for (SetAsideDoc& s : lib_.setAside)
            if (samePath(s.filePath, path))
                s.filePath.clear();
    }

    Library& library() { return lib_; }

private:
    void swapped(bool viewRestored)
    {
        host_.documentSwapped(viewRestored);
        strip_->rebuilt();
        listed_ = listedState();
    }

    // What decides how the window's own document is listed: its tile (a never-saved document
    // worth keeping) and its file's EDITED mark.
    struct ListedState {
        bool dirty = false;
        bool worthKeeping = false;
        QString filePath;
        bool operator==(const ListedState&) const = default;
    };
    ListedState listedState() const { return {doc_.dirty, isWorthKeeping(doc_), doc_.filePath}; }

    // Edits reach the strip: the list is rebuilt when the document's own entry changes, else the
    // tiles are repainted (the current capture's picture and badge follow the document).
    void documentChanged(DocChanges what)
    {
        if (swapping_ || !(what & (DocChange::History | DocChange::Image)))
            return;
        const ListedState now = listedState();
        if (now == listed_) {
            strip_->update();
            return;
        }
        listed_ = now;
        strip_->refresh();
    }

    void openSetAside(int index)
    {
        if (index < 0 || size_t(index) >= lib_.setAside.size())
            return;
        const bool hasView = lib_.setAside[size_t(index)].zoom > 0;
        host_.beforeSwap();
        swapping_ = true;
        const bool opened = ::openSetAside(lib_, doc_, host_.view(), index);
        swapping_ = false;
        if (opened)
            swapped(hasView);
    }

    void openFile(const LibraryEntry& e)
    {
        Result<LoadedDocument> loaded = loadLibraryFile(e);
        if (loaded && (!loaded.value.image || loaded.value.image->isEmpty()))
            loaded = Result<LoadedDocument>::Fail(QStringLiteral("The file holds no picture"));
        if (!loaded) {
            // The window keeps its document.
            host_.showError(QStringLiteral("Couldn't open ") + e.path);
            host_.showMessage(loaded.error);
            return;
        }
        LoadedDocument& d = loaded.value;
        // What could be read of a damaged project comes as a new document, so that a plain Save
        // never writes it over the file that still holds the rest.
        replaceDocument(std::move(d.image), std::move(d.objects), d.damaged ? QString() : e.path, d.captureTitle);
        if (d.damaged) {
            doc_.dirty = true;
            notifyChanged(doc_, DocChange::History);   // lists it as the window's unsaved capture
            host_.showMessage(QStringLiteral("Part of %1 could not be read (%2); the rest is shown as a new document.")
                                  .arg(FileNameOf(e.path), d.damage));
        }
    }

    void playVideo(const LibraryEntry& e)
    {
        // Until the trimmer exists, videos play in the desktop's own player, as File ▸ Open does.
        if (!QDesktopServices::openUrl(QUrl::fromEncoded(thumbnailUri(e.nativePath))))
            host_.showError(QStringLiteral("Couldn't open ") + e.path);
    }

    void saveAs(int32_t setAsideId)
    {
        // A set-aside capture is brought back first: "Save as" works on the window's document.
        if (setAsideId != 0) {
            const int index = findSetAsideById(lib_, setAsideId);
            if (index < 0)
                return;
            openSetAside(index);
        }
        host_.saveDocumentAs();
    }

    Document& doc_;
    LibraryPaneHost host_;
    Library lib_;
    QPointer<OVStrip> strip_;
    int listener_ = 0;
    bool swapping_ = false;
    ListedState listed_;
};

} // namespace

std::unique_ptr<LibraryPane> makeStripPane(Document& document, LibraryPaneHost host, QWidget* parent)
{
    return std::make_unique<StripPane>(document, std::move(host), parent);
}

Library* stripPaneLibrary(LibraryPane& pane)
{
    auto* strip = dynamic_cast<StripPane*>(&pane);
    return strip ? &strip->library() : nullptr;
}
