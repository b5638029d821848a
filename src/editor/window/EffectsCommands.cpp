// The Effects menu: Beautify, border, drop shadow, edges, rounded corners, the colour filters,
// the caption bar and the watermark.
#include "editor/window/CommandHost.h"

#include "common/dialogs/ColorPicker.h"
#include "common/dialogs/Prompt.h"
#include "editor/canvas/Canvas.h"
#include "editor/effects/Effects.h"
#include "editor/imageops/ImageOps.h"
#include "editor/window/CommandSupport.h"
#include "editor/window/EditorCommands.h"

#include <QCursor>
#include <QDateTime>
#include <algorithm>

namespace {

// Nothing in the document changes until the prompt is accepted. The answers are read back by
// position, so fields[0] to fields[3] below must stay in step with the order of this list.
void beautifyCommand(CommandHost& host)
{
    Document& doc = host.document();
    QStringList backgrounds;
    for (const GradientBackground& b : kBeautifyBackgrounds)
        backgrounds << QString::fromLatin1(b.name);
    // The suggestion depends on the picture's size, and the same number is the fallback when the
    // padding entry cannot be read as a number.
    const int padding = defaultBeautifyPadding(doc.image->width(), doc.image->height());
    std::vector<PromptField> fields{
        {QStringLiteral("Background"), QString::number(kDefaultBeautifyBackground), PromptField::Choice, backgrounds},
        {QStringLiteral("Padding (px)"), QString::number(padding), PromptField::Text, {}},
        {QStringLiteral("Corner radius (px)"), QString::number(kDefaultBeautifyRadius), PromptField::Text, {}},
        {QStringLiteral("Drop shadow"), QStringLiteral("1"), PromptField::Check, {}},
    };
    if (!ShowPrompt(host.window(), QStringLiteral("Beautify"), fields,
                    QStringLiteral("Puts your capture on a gradient background, ready to post or present.")))
        return;
    BeautifyOptions options;
    // The choice comes back as a position in the list, which was filled in table order, so it
    // indexes kBeautifyBackgrounds directly. The clamp keeps it within the table.
    options.background = std::clamp(promptNumber(fields[0].value, kDefaultBeautifyBackground), 0,
                                    int(kBeautifyBackgrounds.size()) - 1);
    // Out of range values are limited, silently.
    options.padding = std::clamp(promptNumber(fields[1].value, padding), 0, kMaxBeautifyPadding);
    options.radius = std::clamp(promptNumber(fields[2].value, kDefaultBeautifyRadius), 0, kMaxBeautifyRadius);
    // A check field carries its state as text, "1" for ticked; any other value leaves the shadow
    // off.
    options.shadow = fields[3].value == QLatin1String("1");
    finishOperation(host, applyBeautify(doc, options), ViewAfter::Fit);
}

// Asks twice, first for the width and then for the colour. Cancelling either step leaves the
// document untouched, because the border is applied only after both answers.
void borderCommand(CommandHost& host)
{
    std::vector<PromptField> fields{
        {QStringLiteral("Border width (px)"), QString::number(kDefaultBorderWidth), PromptField::Text, {}}};
    if (!ShowPrompt(host.window(), QStringLiteral("Border"), fields))
        return;
    const int width = std::clamp(promptNumber(fields[0].value, kDefaultBorderWidth), kMinBorderWidth, kMaxBorderWidth);
    // Goes into the picker as the starting colour and comes back as the chosen one.
    uint32_t colour = kDefaultBorderColour;
    if (!PickColor(host.window(), QCursor::pos(), colour, false))
        return;
    finishOperation(host, applyBorder(host.document(), width, colour), ViewAfter::Clamp);
}

// The suggested text is built from the capture's title and the time at which the prompt opens.
// Unlike the watermark, an emptied field is still passed on to applyCaption.
void captionCommand(CommandHost& host)
{
    Document& doc = host.document();
    std::vector<PromptField> fields{{QStringLiteral("Caption text"),
                                     defaultCaptionText(doc.captureTitle, QDateTime::currentDateTime()),
                                     PromptField::Text, {}}};
    if (!ShowPrompt(host.window(), QStringLiteral("Capture info"), fields))
        return;
    finishOperation(host, applyCaption(doc, fields[0].value), ViewAfter::Clamp);
}

// Adds the text as an object instead of going through finishOperation, so this function has to
// show the error, announce the change and refresh the window itself.
void watermarkCommand(CommandHost& host)
{
    std::vector<PromptField> fields{{QStringLiteral("Watermark text"), defaultWatermarkText(), PromptField::Text, {}}};
    // The field is looked at only after the prompt was accepted; accepting it with no text counts
    // as cancelling.
    if (!ShowPrompt(host.window(), QStringLiteral("Watermark"), fields) || fields[0].value.isEmpty())
        return;
    Document& doc = host.document();
    // The watermark takes the style currently set for the Text tool.
    const Status s = addWatermark(doc, host.canvas().tools().toolState.style(Tool::Text), fields[0].value);
    if (!s) {
        host.showMessage(s.error);
        return;
    }
    notifyChanged(doc, DocChange::Objects | DocChange::Selection);
    host.refreshAll();
}

// Edge commands in menu order: torn, wave, sawtooth, each for the bottom and then all sides.
void edgesCommand(CommandHost& host, int index)
{
    // Each pattern takes two consecutive indexes: the half is the pattern and the remainder picks
    // the sides. Index 3 gives pattern 1 (wave) and remainder 1 (all sides); index 4 gives pattern
    // 2 (sawtooth) on the bottom only.
    const int pattern = index / 2;
    const int sides = index % 2 ? Side::All : Side::Bottom;
    finishOperation(host, applyEdges(host.document(), sides, pattern), ViewAfter::Clamp);
}

} // namespace

void onBeautify(CommandHost& host, Cmd) { beautifyCommand(host); }
void onBorder(CommandHost& host, Cmd) { borderCommand(host); }
void onDropShadow(CommandHost& host, Cmd)
{
    finishOperation(host, applyDropShadow(host.document()), ViewAfter::Clamp);
}
void onRoundedCorners(CommandHost& host, Cmd)
{
    finishOperation(host, applyRoundCorners(host.document()), ViewAfter::Clamp);
}
void onCaption(CommandHost& host, Cmd) { captionCommand(host); }
void onWatermark(CommandHost& host, Cmd) { watermarkCommand(host); }

void onEdges(CommandHost& host, Cmd id)
{
    // Relies on the edge commands standing together in Cmd in menu order, from TornBottom to
    // SawtoothAll. A negative index means the command is not one of them, and nothing happens.
    const int edge = indexIn(id, Cmd::TornBottom, Cmd::SawtoothAll);
    if (edge >= 0)
        edgesCommand(host, edge);
}

void onColourFilter(CommandHost& host, Cmd id)
{
    // The position within the range is handed to colourFilter as the filter number, so the order
    // of these commands in Cmd and that function's numbering have to change together.
    const int filter = indexIn(id, Cmd::Grayscale, Cmd::Sharpen);
    if (filter >= 0)
        finishOperation(host, colourFilter(host.document(), filter), ViewAfter::Clamp);
}
