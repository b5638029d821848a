// The Insert menu: a picture from a file, or a QR code of a text, added as an image object.
#include "editor/window/CommandHost.h"

#include "capture/CaptureNaming.h"
#include "common/ImageFiles.h"
#include "common/dialogs/FileDialogs.h"
#include "common/dialogs/Prompt.h"
#include "editor/canvas/Canvas.h"
#include "editor/model/Limits.h"
#include "editor/window/CommandSupport.h"
#include "editor/window/EditorCommands.h"
#include "recognition/QrRender.h"
#include "settings/Settings.h"

namespace {

// The editor's QR pictures use modules of 8 pixels.
constexpr int kInsertedQrModule = 8;

// Both insert commands end here, so the limits are checked in one place. Each refusal tells the
// user and returns before insertImageObject is reached.
void insertPicture(CommandHost& host, const Raster& picture)
{
    // A picture of exactly kMaxPicturePixels still passes; one pixel more is refused.
    if (qint64(picture.pixelCount()) > kMaxPicturePixels) {
        tellUser(host, BoxIcon::Warning,
                 QStringLiteral("That picture is too large to add to the document (%1 × %2 pixels).")
                     .arg(picture.width())
                     .arg(picture.height()));
        return;
    }
    // Placed where insertImageObject places it, so the check counts what would be added.
    CanvasTools& tools = host.canvas().tools();
    const Obj added = pictureObject(host.document(), picture, tools.view.toImage(tools.view.centre()));
    // An empty answer means the object may be added. Any other text is set into the sentence below
    // after "would then hold", so it has to read as a thing or an amount.
    if (const QString why = refusalToAdd(host.document(), {added}); !why.isEmpty()) {
        tellUser(host, BoxIcon::Warning,
                 QStringLiteral("That picture can't be added: the document would then hold %1.").arg(why));
        return;
    }
    insertImageObject(host, picture);
}

void insertImageFromFile(CommandHost& host)
{
    const FileFilters filters{
        {QStringLiteral("Images"), QStringLiteral("*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff")},
        {QStringLiteral("All files"), QStringLiteral("*")},
    };
    const QString path = AskOpenPath(host.window(), filters, CaptureFolder(TheSettings()));
    if (path.isEmpty())
        return;
    const Result<Raster> picture = LoadImageFile(path);
    if (!picture.ok()) {
        tellUser(host, BoxIcon::Error, picture.error);
        return;
    }
    insertPicture(host, picture.value);
}

void insertQrCode(CommandHost& host)
{
    std::vector<PromptField> fields{{QStringLiteral("Text or link"), QStringLiteral("https://"), PromptField::Text, {}}};
    if (!ShowPrompt(host.window(), QStringLiteral("Insert QR code"), fields))
        return;
    const QString text = fields[0].value; // encoded as typed
    if (text.isEmpty())
        return;
    const Raster picture = RenderQr(text, kInsertedQrModule);
    // An empty raster is how a failed rendering shows itself. Empty text has already returned
    // above, so the message can put it down to the length.
    if (picture.isEmpty()) {
        tellUser(host, BoxIcon::Warning, QStringLiteral("That text is too long for a QR code."));
        return;
    }
    insertPicture(host, picture);
}

} // namespace

void onInsertImage(CommandHost& host, Cmd) { insertImageFromFile(host); }
void onInsertQr(CommandHost& host, Cmd) { insertQrCode(host); }
