// The canvas with the tools bar and the properties bar around it, for trying the bars by hand
// before the editor window exists:
//   bars_demo [--dark] [IMAGE]
// Without an image a generated 1600 × 1000 picture is used. The last line shows the status
// message; window commands the bars ask for are only named there.
#include "common/ImageFiles.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/EditorTheme.h"
#include "editor/props/bar/OVProps.h"
#include "editor/window/EditorCommands.h"
#include "editor/window/OVTools.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <cstdio>

namespace {

// The window's layout: bar on top (as high as its rows), tools on the left, status at the bottom.
class DemoWindow : public QWidget {
public:
    // The canvas is built before the bars because both take a reference to it. The document is
    // held by reference too, so it must outlive the window.
    DemoWindow(Document& doc, bool dark)
    {
        setWindowTitle(QStringLiteral("Orvello bars"));
        canvas = new OVCanvas(doc, toolState, this);
        canvas->tools().host.commandForKey = commandForKey;
        canvas->tools().host.commandText = commandText;
        props = new OVProps(doc, toolState, *canvas, this);
        tools = new OVTools(toolState, *canvas, this);
        status = new QLabel(this);
        status->setContentsMargins(8, 0, 8, 0);
        canvas->setBackground(themeColour(ThemeRole::CanvasBackground, dark));
        props->applyTheme(dark);
        QPalette pal = status->palette();
        pal.setColor(QPalette::Window, themeColour(ThemeRole::PaneBackground, dark));
        pal.setColor(QPalette::WindowText, themeColour(ThemeRole::ControlText, dark));
        status->setPalette(pal);
        // A label doesn't paint its own background by default; without this the palette's Window
        // colour would not show.
        status->setAutoFillBackground(true);
        const auto show = [this](const QString& text) { status->setText(text); };
        connect(props, &OVProps::message, this, show);
        connect(tools, &OVTools::message, this, show);
        connect(canvas, &OVCanvas::message, this, show);
        const auto command = [this](Cmd id) {
            status->setText(QStringLiteral("Command %1 belongs to the editor window").arg(commandNumber(id)));
        };
        connect(props, &OVProps::commandRequested, this, command);
        connect(tools, &OVTools::commandRequested, this, command);
        // The height of the properties bar decides where the widgets below it start, so a change
        // there has to move them all.
        connect(props, &OVProps::heightChanged, this, [this] { relayout(); });
        // Comes after the connections, so that a message or height change it raises already has a
        // receiver.
        props->refreshProperties();
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    // The properties bar is asked for its height at the current width first; the rest share what
    // remains. In a 1280 × 800 window with a bar of 80, the tools get 128 × 696 at (0, 80) and the
    // canvas 1152 × 696 at (128, 80), above the 24 pixels of status.
    void relayout()
    {
        const int top = props->barHeight(width()), statusHeight = 24;
        props->setGeometry(0, 0, width(), top);
        status->setGeometry(0, height() - statusHeight, width(), statusHeight);
        tools->setGeometry(0, top, 128, height() - top - statusHeight);
        canvas->setGeometry(128, top, width() - 128, height() - top - statusHeight);
    }

    ToolState toolState;
    // These four widgets are children of the window, which deletes them; the pointers don't own
    // anything.
    OVCanvas* canvas;
    OVProps* props;
    OVTools* tools;
    QLabel* status;
};

Raster generatedPicture()
{
    QImage img(1600, 1000, QImage::Format_ARGB32);
    img.fill(QColor(0xF4, 0xF6, 0xF8));
    QPainter p(&img);
    p.fillRect(120, 120, 700, 420, QColor(0x30, 0x60, 0xA0));
    p.fillRect(900, 500, 500, 300, QColor(0x2E, 0x7D, 0x32));
    // Ends painting before the image is read, so that no painter is still active on it.
    p.end();
    return Raster::fromQImage(img);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bool dark = false;
    QString path;
    // Anything other than --dark is taken as the image path, and the last one given wins.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QStringLiteral("--dark"))
            dark = true;
        else
            path = arg;
    }
    // Set before the window is built, so code that reads the setting agrees with the flag passed
    // to the constructor.
    TheSettings().DarkMode = dark;
    Raster image = generatedPicture();
    if (!path.isEmpty()) {
        auto loaded = LoadImageFile(path);
        if (!loaded.ok()) {
            std::fprintf(stderr, "bars_demo: %s\n", qPrintable(loaded.error));
            return 1;
        }
        image = loaded.value;
    }
    auto doc = newDocument(image, path);
    if (!doc)
        return 1;
    // Declared after the document, so it is destroyed first and its references stay valid to the
    // end.
    DemoWindow window(*doc, dark);
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
