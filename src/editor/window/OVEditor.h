#pragma once
// OVEditor: the editor window. It holds one document with its properties bar (top), tools bar
// (left), canvas, library strip band and status bar (bottom), owns the menu bar and runs every
// command by its id: the canvas's own commands first, then the handlers grouped by menu
// (CommandHost.h). Document operations (open, save, deliver a capture) are in EditorWindows.h.
#include "common/Raster.h"
#include "editor/model/Obj.h"
#include "editor/model/ToolState.h"
#include "editor/window/CommandHost.h"

#include <QHash>
#include <QMainWindow>
#include <memory>
#include <vector>

struct Document;
class OVCanvas;
class OVProps;
class OVTools;
class OVStatus;
class QAction;
class LibraryPane;

class OVEditor : public QMainWindow, public CommandHost {
    Q_OBJECT
public:
    // Takes the document (never null) and starts with `firstTool` (or the first visible tool when
    // that one is hidden). Deleted when closed.
    explicit OVEditor(std::unique_ptr<Document> doc, Tool firstTool = Tool::Arrow, QWidget* parent = nullptr);
    ~OVEditor() override;

    // ---- CommandHost ----
    Document& document() override { return *doc_; }
    OVCanvas& canvas() override { return *canvas_; }
    // The current tool and the tool styles: the window's, kept when another document comes in.
    ToolState& toolState() { return toolState_; }
    QWidget* window() override { return this; }
    void showMessage(const QString& text) override;
    void runCommand(Cmd id) override;
    void refreshAll() override;
    bool saveDocumentAs() override;
    void notAvailable(const QString& feature) override;

    // Shows another document in this window, the current one set aside by the library when it
    // holds work. False, with nothing changed, for a window without a library (LibraryPane.h).
    bool replaceDocument(RasterPtr image, std::vector<Obj> objects, const QString& filePath,
                         const QString& captureTitle);
    // A window made before its picture is read (openFileInBackground): the bars, status and strip
    // show while the canvas waits empty (OVCanvas::setWaiting) and commands are ignored, until
    // installPicture, a document swap, or the window closes.
    void waitForPicture();
    bool waitingForPicture() const;
    // Makes the decoded picture the waiting document's image (no undo record, not dirty), with its
    // reduced copy (ReducedCopy.h; may be null), and fits the view to it.
    void installPicture(RasterPtr image, QImage reduced);
    // Whether this window has a library strip that can keep documents aside.
    bool hasLibrary() const { return library_ != nullptr; }
    // Shows or hides the strip as the ShowStrip setting says, then lays out.
    void applyStripSetting();
    // The document was written to `path` (saveTo): the library hears of it, then reloads.
    void documentSaved(const QString& path);
    // "• " when dirty, the file name or "Untitled", " — Orvello Editor".
    void refreshTitle();
    // Palette, panes and check marks from the settings.
    void applyTheme();
    // Settings changed elsewhere (dark mode, hidden tools): check marks, tool, theme, layout.
    void themeOrToolsChanged();
    // The capture library changed: the strip reloads.
    void libraryChanged();
    // Restores, raises and activates the window and focuses the canvas.
    void bringToFront();
    // Asks about unsaved changes and set-aside documents (as closing does); true when the window
    // may close.
    bool mayClose();
    // True while the window asks whether it may close: nothing may change what the question
    // counts, so new captures go elsewhere meanwhile.
    bool askingToClose() const { return askingToClose_; }

    OVProps* propsBar() const { return props_; }
    OVTools* toolsBar() const { return tools_; }
    OVStatus* statusBarPane() const { return status_; }
    // The library strip, null without a library.
    QWidget* strip() const { return strip_; }
    LibraryPane* libraryPane() const { return library_.get(); }
    // The menu action of a command, or null.
    QAction* action(Cmd id) const { return actions_.value(commandNumber(id)); }
    // How many times the library was told to reload.
    int libraryRefreshes() const { return libraryRefreshes_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void updateMenuStates();
    void buildPanes();
    void layoutPanes();
    void refreshStatus();
    void dropFile(const QString& path);
    void buildLibrary();
    bool askMayClose();
    // Around a document swap made by the library.
    void beforeSwap();
    void documentSwapped(bool viewRestored);

    std::unique_ptr<Document> doc_;
    ToolState toolState_;
    QWidget* body_ = nullptr;
    OVCanvas* canvas_ = nullptr;
    OVProps* props_ = nullptr;
    OVTools* tools_ = nullptr;
    QWidget* strip_ = nullptr;
    OVStatus* status_ = nullptr;
    std::unique_ptr<LibraryPane> library_;
    QHash<int, QAction*> actions_;
    int listener_ = 0;
    int libraryListener_ = 0;
    int libraryRefreshes_ = 0;
    bool firstPaintDone_ = false;
    bool askingToClose_ = false;
};

// Every open editor window, oldest first.
const std::vector<OVEditor*>& editorWindows();
// The editor window activated last that still exists, or null.
OVEditor* lastActivatedEditor();
// While a window's own "New capture" runs, captures go to that window, whichever window the
// desktop activated while it was minimised.
void setCaptureTarget(OVEditor* w);
OVEditor* captureTarget();
// Tells every editor window, from the event loop, that the theme or the visible tools changed.
void broadcastThemeOrToolsChanged();
