// The Share menu: handing the flattened document to another program, a copy on the Desktop, the
// file in its folder. Uploading, e-mail, printing, the image search and pinning are not part of
// this build; their items say so.
#include "editor/window/CommandHost.h"

#include "capture/CaptureNaming.h"
#include "common/ImageFiles.h"
#include "common/TempFiles.h"
#include "editor/canvas/Canvas.h"
#include "editor/window/CommandSupport.h"
#include "editor/window/EditorCommands.h"
#include "platform/OpenWith.h"
#include "platform/Paths.h"
#include "platform/ShowInFolder.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QWidget>
#include <optional>

namespace {

// `name` with its extension replaced by ".png" (appended when it has none).
QString withPngExtension(const QString& name)
{
    const QString ext = ExtensionOf(name);
    return name.left(name.size() - ext.size()) + QStringLiteral(".png");
}

// The flattened document (grown to fit its annotations), or null after saying why not.
std::optional<Raster> flattenedForSharing(CommandHost& host)
{
    Result<Flattened> flat = flatten(host.document());
    if (!flat.ok()) {
        tellUser(host, BoxIcon::Error, flat.error);
        return std::nullopt;
    }
    return std::move(flat.value.image);
}

// The file handed to other programs: the document's name as a PNG ("Orvello image.png" for a
// document never saved) in the private temporary folder, replaced when it exists.
QString shareFileName(const QString& filePath)
{
    if (filePath.isEmpty())
        return QStringLiteral("Orvello image.png");
    const QString name = FileNameOf(filePath);
    return ExtensionOf(name) == QLatin1String(".png") ? name : withPngExtension(name);
}

void openWithAnotherApp(CommandHost& host)
{
    const std::optional<Raster> picture = flattenedForSharing(host);
    if (!picture)
        return;
    const Result<QString> folder = PrivateTempFolder();
    if (!folder.ok()) {
        tellUser(host, BoxIcon::Error, folder.error);
        return;
    }
    const QString path = folder.value + QLatin1Char('/') + shareFileName(host.document().filePath);
    const Status saved = SaveImageFile(path, *picture, TheSettings().JpegQuality);
    if (!saved) {
        tellUser(host, BoxIcon::Error, saved.error);
        return;
    }
    QString parent;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        parent = QStringLiteral("x11:%1").arg(quint64(host.window()->window()->winId()), 0, 16);
    OpenWithChooser(path, parent);
}

// The name of the Desktop copy: the document's file name, a project's as ".png" (and any name
// the image writer could not honour likewise), or a new name from the file-name pattern.
QString desktopCopyName(const Document& doc)
{
    if (doc.filePath.isEmpty())
        return CaptureBaseName(TheSettings().Pattern, doc.captureTitle, QDateTime::currentDateTime())
               + QStringLiteral(".png");
    const QString name = FileNameOf(doc.filePath);
    return IsImageFileExtension(ExtensionOf(name)) ? name : withPngExtension(name);
}

void saveCopyToDesktop(CommandHost& host)
{
    const std::optional<Raster> picture = flattenedForSharing(host);
    if (!picture)
        return;
    const QString folder = DesktopFolder();
    const QString name = desktopCopyName(host.document());
    const QString path = folder + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder)) {
        tellUser(host, BoxIcon::Error,
                 QStringLiteral("Couldn't save to\n%1\n\nThe folder %2 could not be made.").arg(path, folder));
        return;
    }
    // Written under a temporary name and renamed: a file of that name is replaced whole or not at all.
    const Status saved = SaveImageFile(path, *picture, TheSettings().JpegQuality);
    if (!saved) {
        tellUser(host, BoxIcon::Error, saved.error);
        return;
    }
    host.showMessage(QStringLiteral("Saved to Desktop: ") + name);
}

void showFileInFolder(CommandHost& host)
{
    if (host.document().filePath.isEmpty() && !host.saveDocumentAs())
        return;
    ShowInFolder(host.document().filePath);
}

} // namespace

void onOpenWith(CommandHost& host, Cmd) { openWithAnotherApp(host); }
void onSaveCopyToDesktop(CommandHost& host, Cmd) { saveCopyToDesktop(host); }
void onShowInFolder(CommandHost& host, Cmd) { showFileInFolder(host); }
