#pragma once
// The capture library's band along the bottom of an editor window, as the window sees it. The
// library is built on the editor (it keeps documents aside), so the window cannot name it:
// the program installs a factory at start-up (EditorHooks::makeLibraryPane). A window made
// without one has no strip and keeps nothing aside, so a capture never replaces its unsaved work
// (showCapture gives the capture a window of its own instead).
//
// A window keeps one Document for its whole life and its canvas always draws that one. The pane
// swaps documents in and out of it (sets the current one aside, brings a set-aside one back,
// installs a file or a capture) and then calls LibraryPaneHost::documentSwapped, after which the
// window reloads the canvas, the bars and the title.
#include "common/Raster.h"
#include "editor/model/Obj.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct Document;
class View;
class QWidget;

// What the pane asks of the window around it. Every member is set by the window.
struct LibraryPaneHost {
    // The canvas's view: saved with a document set aside, restored when it comes back.
    std::function<View*()> view;
    // Before a swap: the in-place text edit is finished (its text kept) and a drag ends.
    std::function<void()> beforeSwap;
    // After a swap: canvas, bars and title show the window's document again; the view is fitted
    // to the window unless a set-aside document's own view was restored.
    std::function<void(bool viewRestored)> documentSwapped;
    // "Open in new window" and the like: openFile of the editor windows.
    std::function<void(const QString& path)> openInNewWindow;
    // Says plainly that a feature is not part of this build yet.
    std::function<void(const QString& feature)> notAvailable;
    // "Save as" of the window's (current) document; false when cancelled or failed.
    std::function<bool()> saveDocumentAs;
    // An error box over the window, and the status bar's message part.
    std::function<void(const QString& text)> showError;
    std::function<void(const QString& text)> showMessage;
};

class LibraryPane {
public:
    virtual ~LibraryPane() = default;
    // The strip widget, a child of the parent given to the factory; the window places it.
    virtual QWidget* widget() = 0;
    // Rebuilds the list: the capture folder changed, or the document was saved.
    virtual void refresh() = 0;
    virtual void setDark(bool dark) = 0;
    // Shows another document in the window. The current one is set aside first when it holds
    // work that would be lost; the new one has no history and is not dirty.
    virtual void replaceDocument(RasterPtr image, std::vector<Obj> objects, const QString& filePath,
                                 const QString& captureTitle) = 0;
    // Documents that closing the window would throw away: the current one when it holds work,
    // plus every set-aside one.
    virtual int unsavedCount() const = 0;
    virtual int setAsideCount() const = 0;
    // The window's document was written to `path`. A set-aside version of that file no longer
    // belongs to what is on disk: it stays, as an unsaved capture of its own.
    virtual void documentSaved(const QString& path) = 0;
};

using LibraryPaneFactory =
    std::function<std::unique_ptr<LibraryPane>(Document& document, LibraryPaneHost host, QWidget* parent)>;
