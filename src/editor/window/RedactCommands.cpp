// The Edit menu's own commands: Smart Redact and Redact text. The other Edit items (undo, the
// clipboard, order, flatten, the image selection) are the canvas's.
#include "editor/window/CommandHost.h"

#include "common/dialogs/Prompt.h"
#include "editor/canvas/Canvas.h"
#include "editor/model/Limits.h"
#include "editor/redact/Redact.h"
#include "editor/undo/History.h"
#include "editor/window/CommandSupport.h"
#include "editor/window/EditorCommands.h"

namespace {

// The last text confirmed in "Redact text", offered again next time (for this run of the program).
QString& rememberedRedactText()
{
    static QString text;
    return text;
}

// One Blur object per finding, grown by a margin and kept within the picture (RedactionBox), in the
// Blur tool's current style (so its mode, strength and colours apply), all recorded as one undo
// step and left selected with the Move tool.
void applyRedactions(CommandHost& host, const QList<RedactFinding>& findings, const QString& description)
{
    Document& doc = host.document();
    if (findings.isEmpty()) {
        tellUser(host, BoxIcon::Information, NothingToRedactText(description));
        return;
    }
    std::vector<Obj> boxes;
    for (const RedactFinding& finding : findings) {
        Obj o = host.canvas().tools().toolState.style(Tool::Blur);
        o.kind = Kind::Blur;
        o.text.clear();
        o.blurCache.reset();
        o.image.reset();
        o.points.clear();
        o.hasControl = false;
        const RedactBox box = RedactionBox(finding, doc.image->width(), doc.image->height());
        o.x1 = float(box.x1);
        o.y1 = float(box.y1);
        o.x2 = float(box.x2);
        o.y2 = float(box.y2);
        boxes.push_back(std::move(o));
    }
    if (const QString why = refusalToAdd(doc, boxes); !why.isEmpty()) {
        tellUser(host, BoxIcon::Warning,
                 QStringLiteral("Found %1 places to cover, but the document would then hold %2.")
                     .arg(findings.size())
                     .arg(why));
        return;
    }
    pushUndo(doc);
    doc.selection.clear();
    for (Obj& o : boxes) {
        doc.objects.push_back(std::move(o));
        doc.selection.push_back(int32_t(doc.objects.size()) - 1);
    }
    // Move keeps the selection it is given.
    host.canvas().setTool(Tool::Move);
    notifyChanged(doc, DocChange::Objects | DocChange::Selection);
    host.refreshAll();
    host.showMessage(RedactedStatusText(findings.size()));
}

// Recognises the document's own pixels (no objects) and hands the words to `find`. A failure is
// shown with the recogniser's message; a picture changed meanwhile is not covered by boxes found
// on the old one.
void redactRecognised(CommandHost& host, std::function<QList<RedactFinding>(const OcrResult&)> find,
                      QString description)
{
    Document& doc = host.document();
    const int32_t version = doc.imageVersion;
    recognizeForWindow(host, *doc.image,
                       [&host, version, find = std::move(find), description](const OcrResult& result) {
                           if (!result.success) {
                               tellUser(host, BoxIcon::Warning, result.message);
                               return;
                           }
                           if (host.document().imageVersion != version) {
                               tellUser(host, BoxIcon::Information,
                                        QStringLiteral("The image changed while its text was being read, so "
                                                       "nothing was covered. Please try again."));
                               return;
                           }
                           applyRedactions(host, find(result), description);
                       });
}

void smartRedact(CommandHost& host)
{
    redactRecognised(host, [](const OcrResult& r) { return FindSensitiveText(r); }, SmartRedactDescription());
}

void redactText(CommandHost& host)
{
    std::vector<PromptField> fields{{QStringLiteral("Text to hide"), rememberedRedactText(), PromptField::Text, {}}};
    if (!ShowPrompt(host.window(), QStringLiteral("Redact text"), fields,
                    QStringLiteral("Every place this text appears gets covered. Separate several with commas.")))
        return;
    const QString typed = fields[0].value;
    if (typed.isEmpty())
        return;
    rememberedRedactText() = typed;
    const QList<QStringList> phrases = RedactPhrases(typed);
    redactRecognised(host, [phrases](const OcrResult& r) { return FindPhrases(r, phrases); },
                     RedactTextDescription(typed));
}

} // namespace

void onSmartRedact(CommandHost& host, Cmd) { smartRedact(host); }
void onRedactText(CommandHost& host, Cmd) { redactText(host); }
