// The Image menu: crop, trim, resize, canvas size and colour, rotate and flip, and reading the text
// or QR code of the picture.
#include "editor/window/CommandHost.h"

#include "common/Clipboard.h"
#include "common/dialogs/ColorPicker.h"
#include "common/dialogs/Prompt.h"
#include "editor/canvas/Canvas.h"
#include "editor/imageops/ImageOps.h"
#include "editor/window/CommandSupport.h"
#include "editor/window/EditorCommands.h"
#include "recognition/QrRender.h"
#include "tools/TextResultWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <algorithm>

namespace {

// An image selection wins over a pending crop when both exist; with neither, the user is told how
// to make one.
void cropToSelection(CommandHost& host)
{
    Document& doc = host.document();
    if (doc.hasImageSelection) {
        // The bounds are left, top, right and bottom, while QRectF wants a width and a height:
        // (10, 20, 110, 70) becomes a 100 × 50 rectangle at (10, 20).
        const auto [l, t, r, b] = doc.selectionBounds;
        finishOperation(host, cropTo(doc, QRectF(l, t, r - l, b - t)), ViewAfter::Clamp);
    } else if (doc.cropPending) {
        // The tools carry out a pending crop themselves, so this branch skips finishOperation and
        // has to refresh the window on its own.
        host.canvas().tools().applyCrop();
        host.refreshAll();
    } else {
        tellUser(host, BoxIcon::Information,
                 QStringLiteral("Make a selection first with the Selection or Magic Wand tool."));
    }
}

QString sizeText(int v) { return QString::number(v); }

// Prompts with the current size, lets resizeOutcome settle the final one, then scales. The size in
// the document is not touched before that.
void resizeImage(CommandHost& host)
{
    Document& doc = host.document();
    const QSize current(doc.image->width(), doc.image->height());
    std::vector<PromptField> fields{
        {QStringLiteral("Width (px)"), sizeText(current.width()), PromptField::Text, {}},
        {QStringLiteral("Height (px)"), sizeText(current.height()), PromptField::Text, {}},
        {QStringLiteral("Keep proportions"), QStringLiteral("1"), PromptField::Check, {}},
    };
    if (!ShowPrompt(host.window(), QStringLiteral("Resize image"), fields,
                    QStringLiteral("Objects are scaled along with the image.")))
        return;
    // Entries that are not numbers leave that side as it was.
    const QSize entered(promptNumber(fields[0].value, current.width()), promptNumber(fields[1].value, current.height()));
    // Works from both the old size and the entries, since keeping proportions needs the original
    // ratio. A failed result covers an unchanged size too, so it is not reported as an error.
    const Result<QSize> size = resizeOutcome(current, entered, fields[2].value == QLatin1String("1"));
    if (!size.ok())
        return; // nothing to change, or a size out of range: silently nothing
    finishOperation(host, scaleImage(doc, size.value.width(), size.value.height()), ViewAfter::Fit);
}

// Changes the room around the picture rather than scaling it; the anchor says which part of the
// canvas the old picture holds on to.
void canvasSize(CommandHost& host)
{
    Document& doc = host.document();
    const int W = doc.image->width(), H = doc.image->height();
    std::vector<PromptField> fields{
        {QStringLiteral("Width (px)"), sizeText(W), PromptField::Text, {}},
        {QStringLiteral("Height (px)"), sizeText(H), PromptField::Text, {}},
        {QStringLiteral("Anchor"), QStringLiteral("0"), PromptField::Choice,
         {QStringLiteral("Center"), QStringLiteral("Top-left"), QStringLiteral("Top"), QStringLiteral("Left")}},
    };
    if (!ShowPrompt(host.window(), QStringLiteral("Canvas size"), fields,
                    QStringLiteral("New space is transparent. Use Image › Canvas Color to fill it.")))
        return;
    // An entry that is not a number falls back to the present side, so two unreadable entries
    // amount to no change and end at the check below.
    const int w = promptNumber(fields[0].value, W), h = promptNumber(fields[1].value, H);
    // Sizes out of range are dropped, not limited: a width of 0 leaves the document alone instead
    // of becoming 1. Changing just one side is enough to go on.
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || (w == W && h == H))
        return;
    // The choice is passed on as a number, so the order of the Anchor list above has to match the
    // CanvasAnchor values.
    const int anchor = std::clamp(promptNumber(fields[2].value, CanvasAnchor::Center), 0, kCanvasAnchorCount - 1);
    finishOperation(host, resizeCanvas(doc, w, h, anchor), ViewAfter::Clamp);
}

void canvasColourCommand(CommandHost& host)
{
    // Opaque white is where the picker starts; it is replaced by the chosen colour, and cancelling
    // applies nothing.
    uint32_t colour = 0xFFFFFFFF;
    if (!PickColor(host.window(), QCursor::pos(), colour, false))
        return;
    finishOperation(host, canvasColour(host.document(), colour), ViewAfter::Clamp);
}

// The pixels recognition works on: the image selection, else the pending crop, else the flattened
// document at image size.
Result<Raster> pixelsToRead(CommandHost& host)
{
    Result<Raster> pixels = exportImage(host.document());
    // The user is told here, so callers just return on failure without a second message.
    if (!pixels.ok())
        tellUser(host, BoxIcon::Warning, pixels.error);
    return pixels;
}

void grabText(CommandHost& host)
{
    const Result<Raster> pixels = pixelsToRead(host);
    if (!pixels.ok())
        return;
    // The outcome arrives through the callback, which holds the host by reference; the host
    // therefore has to exist whenever it runs.
    recognizeForWindow(host, pixels.value, [&host](const OcrResult& result) {
        if (!result.success) {
            tellUser(host, BoxIcon::Warning, result.message);
            return;
        }
        const QString text = OcrText(result);
        // Trimming serves only this test, so text made of blanks counts as none. What is copied
        // and shown keeps its spaces and line breaks.
        if (text.trimmed().isEmpty()) {
            tellUser(host, BoxIcon::Information, QStringLiteral("No text was found."));
            return;
        }
        CopyTextToClipboard(text); // a clipboard that cannot be had still leaves the text window
        host.showMessage(QStringLiteral("Text copied to the clipboard"));
        ShowTextResult(QStringLiteral("Grabbed text"), text);
    });
}

void readQr(CommandHost& host)
{
    const Result<Raster> pixels = pixelsToRead(host);
    if (!pixels.ok())
        return;
    // The reader is bounded and linear in the pixels: a whole capture takes a fraction of a
    // second, so it runs here, under the wait cursor.
    QString text;
    // Qt stacks override cursors, so this needs exactly one restore. It comes straight after the
    // read and before any message or return, otherwise the wait cursor would stay.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool found = ReadQrFromRaster(pixels.value, &text);
    QGuiApplication::restoreOverrideCursor();
    if (!found) {
        tellUser(host, BoxIcon::Information,
                 QStringLiteral("No QR code was found. Try selecting just the code with the Selection tool first."));
        return;
    }
    // As with grabbed text, the result window opens whether or not the copy succeeded.
    CopyTextToClipboard(text);
    ShowTextResult(QStringLiteral("QR code"), text);
}

} // namespace

// None of these commits an open text edit.
void onCropToSelection(CommandHost& host, Cmd) { cropToSelection(host); }
void onAutoTrim(CommandHost& host, Cmd) { finishOperation(host, autoTrim(host.document()), ViewAfter::Clamp); }
void onResize(CommandHost& host, Cmd) { resizeImage(host); }
void onCanvasSize(CommandHost& host, Cmd) { canvasSize(host); }
void onExpandCanvas(CommandHost& host, Cmd)
{
    finishOperation(host, expandCanvasToFit(host.document()), ViewAfter::Clamp);
}
void onCanvasColour(CommandHost& host, Cmd) { canvasColourCommand(host); }
void onGrabText(CommandHost& host, Cmd) { grabText(host); }
void onReadQr(CommandHost& host, Cmd) { readQr(host); }

void onTurn(CommandHost& host, Cmd id)
{
    // The position from RotateLeft to FlipVertical is the number rotateDoc receives, so the order
    // of these commands in Cmd matters. Commands outside the range do nothing.
    const int turn = indexIn(id, Cmd::RotateLeft, Cmd::FlipVertical);
    if (turn >= 0)
        finishOperation(host, rotateDoc(host.document(), turn), ViewAfter::Fit);
}
