#pragma once
// Opening, placing and saving editor windows. Messages go through the shared message boxes
// (common/dialogs) with the caption "Orvello".
#include "common/Raster.h"
#include "common/Status.h"
#include "editor/model/Obj.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct Document;
class OVEditor;

// A new window for the document, placed centred and cascaded, shown and focused.
OVEditor* createEditorWindow(std::unique_ptr<Document> doc);
// A new window on a private copy of `image`; null when the image is empty.
OVEditor* createEditorWindow(const Raster& image, const QString& filePath, const QString& captureTitle);
// As above with `objects` installed: the document is dirty, the Step tool continues after the
// largest step, the Move tool is chosen; then the capture window is shown again.
OVEditor* createEditorWindowWithObjects(const Raster& image, std::vector<Obj> objects, const QString& captureTitle);

// A new capture: the window activated last (else any editor window) shows it in place of its
// document, which its library sets aside when it holds work (a window without a library leaves
// its document alone and a new window opens). Empty images are refused (null).
OVEditor* showCapture(const Raster& image, const QString& filePath, const QString& captureTitle);

// Opens a file without telling the user about failures: a video goes to the desktop's default
// player (Ok with null); an animated GIF to the GIF viewer (EditorHooks::openAnimatedGif, Ok with
// null); a window already showing the path is brought to the front; a project opens with its
// objects editable; anything else as an image (an animated GIF as its first frame when there is
// no viewer). The error is the reason; every open window stays as it was.
Result<OVEditor*> openFileQuietly(const QString& path);
// The same, showing "Couldn't open " + path when it fails.
OVEditor* openFile(const QString& path);

// As openFileQuietly, except that a picture is read on a worker thread while its window is made
// and shown waiting (OVEditor::waitForPicture); the picture appears when it has arrived whole.
// `finished` runs on the UI thread once the outcome is known (at once for anything but a
// picture): a picture that cannot be read closes its window first, so a failure leaves no window
// behind, as with openFileQuietly. A window closed before its picture arrived is Ok with null.
void openFileInBackground(const QString& path, std::function<void(const Result<OVEditor*>&)> finished);

// "Save": in place when the file's type is known, else "Save as".
bool saveDocument(OVEditor& w);
// Asks for a name and a type, then saveTo.
bool saveDocumentAs(OVEditor& w);
// Writes the document to `path` (a project for .orvp, else flattened). A grown document saved
// as JPEG or BMP asks first whether to save a PNG instead. On failure the box reads
// "Couldn't save to\n<path>\n\n<reason>" (the system's reason, such as "No space left on
// device") and the document stays as it was (dirty, same path).
bool saveTo(OVEditor& w, const QString& path);

// Closes every editor window as its close box would, asking about unsaved changes. False when the
// user kept one of them open (then the rest of the windows stay as well).
bool closeAllEditorWindows();
