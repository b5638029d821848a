// Shows the library strip of a folder in a bare window, for looking at it by hand:
//   strip_demo [FOLDER] [--dark]
// Two unsaved captures are set aside so their tiles show too; clicks, opens and menu commands
// that need the editor window print what the window would be asked to do.
#include "editor/render/Render.h"
#include "common/LibraryChanged.h"
#include "library/SetAside.h"
#include "library/Tags.h"
#include "library/strip/OVStrip.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installRenderer();
    const QStringList args = app.arguments().mid(1);
    Library lib;
    lib.folder = QDir::currentPath();
    for (const QString& a : args)
        if (!a.startsWith(QLatin1String("--")))
            lib.folder = QDir(a).absolutePath();
    lib.tagsPath = defaultTagsPath();

    // Two captures with an arrow each, set aside; the window then shows a third.
    auto doc = newDocument(Raster(640, 360, 0xFF2B4C7E));
    for (uint32_t colour : {0xFFE57373u, 0xFF81C784u}) {
        Obj arrow;
        arrow.kind = Kind::Arrow;
        arrow.x1 = 80, arrow.y1 = 280, arrow.x2 = 520, arrow.y2 = 80;
        arrow.strokeColor = colour;
        arrow.width = 12;
        replaceDocument(lib, *doc, nullptr, MakeRasterPtr(Raster(640, 360, colour ^ 0x00FFFFFF)), {arrow}, {},
                        colour == 0xFFE57373u ? QStringLiteral("Invoice – Editor") : QString());
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Library strip — ") + lib.folder);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* strip = new OVStrip(lib, *doc, &window);
    strip->setFixedHeight(104);
    strip->setDark(args.contains(QStringLiteral("--dark")));
    layout->addWidget(strip);
    window.resize(1280, 260);
    AddLibraryListener([strip] { strip->refresh(); });
    strip->refresh();

    const auto say = [](const char* what) {
        return [what](const LibraryEntry& e) { std::printf("%s: %s\n", what, qPrintable(e.path)); };
    };
    QObject::connect(strip, &OVStrip::openFileRequested, say("open"));
    QObject::connect(strip, &OVStrip::openInNewWindowRequested, say("open in new window"));
    QObject::connect(strip, &OVStrip::openVideoRequested, say("trimmer (not available yet)"));
    QObject::connect(strip, &OVStrip::openGifRequested, say("GIF viewer (not available yet)"));
    QObject::connect(strip, &OVStrip::pinRequested, say("pin (not available yet)"));
    QObject::connect(strip, &OVStrip::searchRequested, say("search (not available yet)"));
    QObject::connect(strip, &OVStrip::uploadRequested, say("upload (not available yet)"));
    QObject::connect(strip, &OVStrip::openSetAsideRequested, [&](int i) {
        openSetAside(lib, *doc, nullptr, i);
        strip->refresh();
    });
    QObject::connect(strip, &OVStrip::failed, [](const QString& m) { std::printf("failed: %s\n", qPrintable(m)); });
    window.show();
    return app.exec();
}
