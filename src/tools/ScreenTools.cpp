/*
 * Carries three tools from the user's input to a result. The two reading tools pick an area, stop
 * if none was picked, recognise its content, and pass the text to the clipboard and a result
 * window. Text recognition ends later in a signal handler, so GrabText returns before the result
 * is there, while QR codes are read and drawn within the call. The third tool prompts for a text
 * and hands the finished picture to the editor hook in the context.
 */
#include "tools/ScreenTools.h"

#include "common/Clipboard.h"
#include "common/dialogs/Prompt.h"
#include "crash/CrashReport.h"
#include "recognition/Ocr.h"
#include "recognition/QrRender.h"
#include "tools/TextResultWindow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

namespace {

// A box of its own, above other windows and owned by no window (it may outlive the one that
// asked), that does not hold up the event loop.
void ShowBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* owner = nullptr)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A box with an owner already stays above it. The flag has to be set before show(), since
    // changing window flags hides a visible widget.
    if (!owner)
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace

int QrModuleForChoice(int choice)
{
    // Any other number, -1 included, gives 16.
    return choice == 0 ? 6 : choice == 1 ? 10 : 16;
}

void GrabText(CaptureContext& ctx)
{
    // Each way out of this tool, in the handler too, sets "idle" again, so the label does not
    // outlast the work it names.
    SetLastAction("grab text: pick region");
    const PickedArea area = PickScreenArea(ctx);
    if (!area.picked) {
        SetLastAction("idle");
        return;
    }
    SetLastAction("grab text: recognise");
    // The job deletes itself once it has reported; one still running when the program ends goes
    // with the application object, which stops its helper and removes its files.
    auto* job = new OcrJob(DefaultOcrHelper(), QCoreApplication::instance());
    // The handler runs after this function has returned, so it holds its own copy of the notify
    // hook and does not touch ctx. Connecting before start() means that an early failure is not
    // missed.
    QObject::connect(job, &OcrJob::finished, job, [job, notify = ctx.hooks.notify](const OcrResult& result) {
        // Deletion waits for the event loop: the job is still emitting this signal, and result may
        // belong to it.
        job->deleteLater();
        const auto say = [&notify](const QString& title, const QString& text) {
            if (notify)
                notify(title, text, QString());
        };
        if (!result.success) {
            ShowBox(QMessageBox::Warning, QStringLiteral("Grab Text"), result.message);
            SetLastAction("idle");
            return;
        }
        const QString text = OcrText(result);
        if (text.isEmpty()) {
            say(QStringLiteral("Grab Text"), QStringLiteral("No text was found in that area."));
            SetLastAction("idle");
            return;
        }
        SetLastAction("grab text: clipboard");
        CopyTextToClipboard(text); // a clipboard that cannot be had still leaves the window below
        SetLastAction("grab text: notify");
        say(QStringLiteral("Text copied"), QStringLiteral("The recognised text is on your clipboard."));
        SetLastAction("grab text: result window");
        ShowTextResult(QStringLiteral("Grabbed text"), text);
        SetLastAction("idle");
    });
    job->start(area.image);
}

void ReadQrFromScreen(CaptureContext& ctx)
{
    const PickedArea area = PickScreenArea(ctx);
    if (!area.picked)
        return;
    QString text;
    if (!ReadQrFromRaster(area.image, &text)) {
        ShowBox(QMessageBox::Information, QStringLiteral("Read QR code"),
                QStringLiteral("No QR code was found in that area. Try selecting just the code with a little space "
                               "around it."));
        return;
    }
    CopyTextToClipboard(text);
    ShowTextResult(QStringLiteral("QR code"), text);
}

void CreateQrCode(QWidget* owner, CaptureContext& ctx)
{
    // A choice field holds the index of its option as text, so "1" preselects Medium; the same
    // form is read back with toInt() below.
    std::vector<PromptField> fields = {
        {QStringLiteral("Text or link"), QStringLiteral("https://"), PromptField::Text, {}},
        {QStringLiteral("Size"), QStringLiteral("1"), PromptField::Choice,
         {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")}},
    };
    // The owner can be destroyed while the prompt is open. The guard is then null, and the box
    // further down appears without an owner instead of using a dead pointer.
    QPointer<QWidget> guard(owner);
    if (!ShowPrompt(owner, QStringLiteral("Create QR code"), fields,
                    QStringLiteral("The QR code opens in the editor, where you can add it to other captures, save or "
                                   "copy it.")))
        return;
    const QString text = fields[0].value; // as typed, not trimmed
    if (text.isEmpty())
        return;
    const Raster picture = RenderQr(text, QrModuleForChoice(fields[1].value.toInt()));
    // RenderQr signals a text that does not fit with an empty picture.
    if (picture.isEmpty()) {
        ShowBox(QMessageBox::Warning, QStringLiteral("Orvello"), QStringLiteral("That text is too long for a QR code."),
                guard.data());
        return;
    }
    if (ctx.hooks.openEditor)
        ctx.hooks.openEditor(picture, QString(), QStringLiteral("QR code"));
}
