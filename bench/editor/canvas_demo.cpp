// The editor canvas in a bare window, for trying it by hand before the editor window exists:
//   canvas_demo [IMAGE]
// Without an image a generated 1600 × 1000 picture is used. Tool keys, Ctrl shortcuts, the
// wheel and the context menu work as in the editor; the last line shows the status parts.
#include "common/ImageFiles.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/tools/ToolTable.h"
#include "editor/window/EditorCommands.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// Returns an opaque test picture. The QImage constructor leaves its pixels unset, so the gradient
// fill has to come first and cover the whole rectangle; the two boxes and the text then go on top.
// Drawing text needs a running QGuiApplication, so call this only after main has made one.
Raster generatedPicture()
{
    QImage img(1600, 1000, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 1600, 1000);
    g.setColorAt(0, QColor(0x30, 0x60, 0xA0));
    g.setColorAt(1, QColor(0xE0, 0xE8, 0xF0));
    p.fillRect(img.rect(), g);
    p.fillRect(200, 200, 500, 300, QColor(0xF5, 0xF5, 0xF5));
    p.fillRect(900, 500, 400, 250, QColor(0x2E, 0x7D, 0x32));
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
    p.drawText(QRect(200, 200, 500, 300), Qt::AlignCenter, QStringLiteral("Orvello canvas"));
    // Ends painting before the image is read, so no painter is still active on it during the
    // conversion.
    p.end();
    return Raster::fromQImage(img);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Raster image;
    if (argc > 1) {
        auto loaded = LoadImageFile(QString::fromLocal8Bit(argv[1]));
        if (!loaded.ok()) {
            std::fprintf(stderr, "canvas_demo: %s\n", qPrintable(loaded.error));
            return 1;
        }
        image = loaded.value;
    } else {
        image = generatedPicture();
    }
    auto doc = newDocument(image, argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!doc)
        return 1;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Orvello canvas"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolState toolState;
    auto* canvas = new OVCanvas(*doc, toolState, &window);
    // Both hooks get the editor's own command functions, so keys and command texts here come from
    // the same source as in the editor window.
    canvas->tools().host.commandForKey = commandForKey;
    canvas->tools().host.commandText = commandText;
    auto* status = new QLabel(&window);
    // Stretch 1 gives all spare height to the canvas; the label keeps its preferred height.
    layout->addWidget(canvas, 1);
    layout->addWidget(status);
    QString lastMessage;
    // Captures by reference, so each call sees the current tool and message. The multi-argument
    // arg() fills all places in one pass, so a message that itself contains "%1" is shown
    // unchanged.
    const auto refresh = [&] {
        const auto parts = canvas->statusParts();
        status->setText(QStringLiteral("%1 | %2 | %3 | %4 | %5")
                            .arg(QString::fromLatin1(toolInfo(toolState.tool).name), parts[0], parts[1], parts[2],
                                 lastMessage.isEmpty() ? QString::fromUtf8(toolInfo(toolState.tool).hint) : lastMessage));
    };
    QObject::connect(canvas, &OVCanvas::statusChanged, &window, refresh);
    // A message from the previous tool would hide the new tool's hint, so it is cleared before the
    // refresh.
    QObject::connect(canvas, &OVCanvas::toolChanged, &window, [&] {
        lastMessage.clear();
        refresh();
    });
    QObject::connect(canvas, &OVCanvas::message, &window, [&](const QString& text) {
        lastMessage = text;
        refresh();
    });
    // Commands are only reported by number here; nothing carries them out.
    QObject::connect(canvas, &OVCanvas::commandRequested, &window, [&](Cmd id) {
        lastMessage = QStringLiteral("Command %1 belongs to the editor window").arg(commandNumber(id));
        refresh();
    });
    window.resize(1280, 800);
    window.show();
    canvas->setFocus();
    // Fills the status line once by hand, without waiting for a first signal.
    refresh();
    return app.exec();
}
