// The View menu beyond the zoom commands the canvas runs itself.
#include "editor/canvas/tools/Commands.h"
#include "editor/canvas/tools/ToolTable.h"
#include "editor/model/Document.h"
#include "editor/window/CommandHost.h"
#include "editor/window/EditorHooks.h"
#include "editor/window/OVEditor.h"
#include "settings/Settings.h"

namespace {

// Field t, kTools[t] and bit t of the mask all stand for the same tool, so both loops must run in
// the same order. A set bit means hidden, the reverse of a ticked box.
void customizeTools(CommandHost& host)
{
    const uint32_t hidden = uint32_t(TheSettings().HiddenTools);
    std::vector<PromptField> fields;
    for (int t = 0; t < kToolCount; ++t)
        fields.push_back({QStringLiteral("%1   (%2)").arg(QString::fromLatin1(kTools[size_t(t)].name),
                                                           QString(QChar::fromLatin1(kTools[size_t(t)].key))),
                          (hidden & (1u << t)) ? QStringLiteral("0") : QStringLiteral("1"), PromptField::Check, {}});
    if (!ShowPrompt(host.window(), QStringLiteral("Customize tools"), fields,
                    QStringLiteral("Untick the tools you don't use to hide them from the toolbar. Their "
                                   "keyboard shortcuts keep working.")))
        return;
    // The mask is built afresh from the answers: unticking only tools 1 and 3 gives 2 + 8 = 10.
    uint32_t bits = 0;
    for (int t = 0; t < kToolCount; ++t)
        if (fields[size_t(t)].value != QLatin1String("1"))
            bits |= 1u << t;
    // With every tool unticked, Move stays.
    if (bits == (1u << kToolCount) - 1)
        bits = 0xFFFFEu;
    // The setting is stored before the broadcast, so whoever re-reads it then finds the new mask.
    TheSettings().HiddenTools = int(bits);
    SaveSettings();
    broadcastThemeOrToolsChanged();
}

} // namespace

void onShowStrip(CommandHost& host, Cmd)
{
    TheSettings().ShowStrip = !TheSettings().ShowStrip;
    SaveSettings();
    // A host of another type gets no update here, though the setting is still changed and saved.
    if (auto* w = dynamic_cast<OVEditor*>(&host))
        w->applyStripSetting();
}

void onDarkMode(CommandHost&, Cmd)
{
    TheSettings().DarkMode = !TheSettings().DarkMode;
    SaveSettings();
    broadcastThemeOrToolsChanged();
}

void onCustomizeTools(CommandHost& host, Cmd) { customizeTools(host); }
