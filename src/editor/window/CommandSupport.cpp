#include "editor/window/CommandSupport.h"

#include "editor/canvas/Canvas.h"
#include "editor/window/CommandHost.h"
#include "editor/window/EditorCommands.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

bool finishOperation(CommandHost& host, const Status& result, ViewAfter view)
{
    if (!result) {
        host.showMessage(result.error);
        return false;
    }
    Document& doc = host.document();
    OVCanvas& canvas = host.canvas();
    canvas.view().setImageSize(QSize(doc.image->width(), doc.image->height()));
    if (view == ViewAfter::Fit)
        canvas.fitToWindow();
    else
        canvas.view().clampView();
    // The operations install their image and objects without telling the views about the objects.
    notifyChanged(doc, DocChange::All);
    host.refreshAll();
    return true;
}

void tellUser(CommandHost& host, BoxIcon icon, const QString& text)
{
    ShowMessageBox(host.window(), icon, text);
}

int promptNumber(const QString& text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

void insertImageObject(CommandHost& host, const Raster& picture)
{
    // The paste of a bitmap decides the size and place and records the undo step; handing it
    // the picture as data keeps both ways of adding a picture the same.
    QMimeData data;
    data.setImageData(picture.toQImage());
    CanvasTools& tools = host.canvas().tools();
    tools.pasteFrom(&data, tools.view.toImage(tools.view.centre()));
    host.canvas().update();
    host.refreshAll();
}

namespace {

// One recognition of a window, a child of the window so that closing the window stops it.
class RecognitionRun : public QObject {
public:
    RecognitionRun(QWidget* window, std::function<void(const OcrResult&)> done)
        : QObject(window), job_(DefaultOcrHelper()), done_(std::move(done))
    {
        setObjectName(QStringLiteral("orvello-recognition"));
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        cursorShown_ = true;
        connect(&job_, &OcrJob::finished, this, [this](const OcrResult& result) {
            restoreCursor();
            // Taken out first: `done` may start another recognition of this window.
            auto done = std::move(done_);
            deleteLater();
            setObjectName(QString());
            if (done)
                done(result);
        });
    }
    ~RecognitionRun() override { restoreCursor(); }

    void start(const Raster& image) { job_.start(image); }

private:
    void restoreCursor()
    {
        if (cursorShown_)
            QGuiApplication::restoreOverrideCursor();
        cursorShown_ = false;
    }

    OcrJob job_;
    std::function<void(const OcrResult&)> done_;
    bool cursorShown_ = false;
};

} // namespace

bool recognizeForWindow(CommandHost& host, const Raster& image, std::function<void(const OcrResult&)> done)
{
    QWidget* window = host.window();
    if (window->findChild<QObject*>(QStringLiteral("orvello-recognition"), Qt::FindDirectChildrenOnly)) {
        host.showMessage(QStringLiteral("Text recognition is already running."));
        return false;
    }
    host.showMessage(QStringLiteral("Reading text…"));
    auto* run = new RecognitionRun(window, [&host, done = std::move(done)](const OcrResult& result) {
        host.showMessage(QString());
        done(result);
    });
    run->start(image);
    return true;
}
