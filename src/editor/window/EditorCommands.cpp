/*
 * Keeps the editor's commands in one constant table and answers every question about them from its
 * rows. A key press becomes an id through commandForKey, a menu carries ids too, and
 * routeEditorCommand takes such an id to its row: it commits an open text edit if the row asks,
 * then calls the handler or reports the feature as not available. The lookups share
 * findEditorCommand and handle an id without a row in their own way. The key hash and the menu
 * list are built on first use and not changed afterwards. The functions at the end work out the
 * window title, window position and visible tools from their arguments alone.
 */
#include "editor/window/EditorCommands.h"

#include "common/ImageFiles.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/tools/ToolTable.h"
#include "editor/model/Document.h"
#include "editor/window/CommandHost.h"

#include <QHash>
#include <QKeySequence>

#include <algorithm>

namespace {

// An item carries just its id. Its text, shortcut and enabling condition stay in the command's
// table row, so a change there needs no change in the menus.
MenuEntry item(Cmd id) { return MenuEntry{MenuEntry::Item, id, "", {}}; }
MenuEntry separator() { return MenuEntry{MenuEntry::Separator, Cmd::None, "", {}}; }
// Fills the submenu with each command number from `first` to `last`, both included. The order and
// the members come from the numbering of Cmd, not from the order of the table rows, so a Cmd value
// added between the two ends joins the submenu by itself, and renumbering can change what it
// shows.
MenuEntry submenu(const char* title, Cmd first, Cmd last)
{
    MenuEntry e{MenuEntry::Submenu, Cmd::None, title, {}};
    // Counts in plain ints because an enum class has no ++; the cast back does not check that the
    // number has a named command or a row.
    for (int id = commandNumber(first); id <= commandNumber(last); ++id)
        e.ids.push_back(Cmd(id));
    return e;
}

// id, text, shortcut, further Ctrl keys, enabled when, commits an open text edit, handler, or the
// name of the feature that is not built yet.
constexpr EditorCommand kCommands[] = {
    {Cmd::NewCapture, "New capture", "Ctrl+Shift+N", "", When::Always, true, onNewCapture, nullptr},
    {Cmd::NewFromClipboard, "New from clipboard", "Ctrl+N", "", When::Always, false, onNewFromClipboard, nullptr},
    {Cmd::NewBlank, "New blank image…", "", "", When::Always, false, onNewBlank, nullptr},
    {Cmd::Open, "Open…", "Ctrl+O", "", When::Always, false, onOpen, nullptr},
    {Cmd::Save, "Save", "Ctrl+S", "", When::Always, true, onSave, nullptr},
    {Cmd::SaveAs, "Save as…", "Ctrl+Shift+S", "", When::Always, true, onSaveAs, nullptr},
    {Cmd::Print, "Print…", "Ctrl+P", "", When::Always, false, nullptr, "Printing"},
    {Cmd::OpenCaptureFolder, "Open capture folder", "", "", When::Always, false, onOpenCaptureFolder, nullptr},
    {Cmd::Close, "Close", "Ctrl+W", "", When::Always, true, onClose, nullptr},
    {Cmd::Undo, "Undo", "Ctrl+Z", "", When::CanUndo, true, onCanvasCommand, nullptr},
    {Cmd::Redo, "Redo", "Ctrl+Y", "Ctrl+Shift+Z", When::CanRedo, true, onCanvasCommand, nullptr},
    {Cmd::Cut, "Cut", "Ctrl+X", "", When::AnySelection, false, onCanvasCommand, nullptr},
    {Cmd::Copy, "Copy", "Ctrl+C", "", When::AnySelection, false, onCanvasCommand, nullptr},
    {Cmd::CopyAll, "Copy all (flattened)", "Ctrl+Shift+C", "", When::Always, false, onCanvasCommand, nullptr},
    {Cmd::Paste, "Paste", "Ctrl+V", "", When::Always, false, onCanvasCommand, nullptr},
    {Cmd::Duplicate, "Duplicate", "Ctrl+D", "", When::ObjectSelected, false, onCanvasCommand, nullptr},
    {Cmd::Delete, "Delete", "Del", "", When::AnySelection, false, onCanvasCommand, nullptr},
    {Cmd::SelectAll, "Select all objects", "Ctrl+A", "", When::Always, false, onCanvasCommand, nullptr},
    {Cmd::Deselect, "Deselect", "Esc", "", When::Always, false, onCanvasCommand, nullptr},
    {Cmd::InvertSelection, "Invert image selection", "", "", When::ImageSelected, false, onCanvasCommand, nullptr},
    {Cmd::FillSelection, "Fill image selection", "", "", When::ImageSelected, false, onCanvasCommand, nullptr},
    {Cmd::BringToFront, "Bring to front", "Ctrl+]", "", When::ObjectSelected, false, onCanvasCommand, nullptr},
    {Cmd::SendToBack, "Send to back", "Ctrl+[", "", When::ObjectSelected, false, onCanvasCommand, nullptr},
    {Cmd::Flatten, "Flatten objects into image", "Ctrl+E", "", When::HasObjects, true, onCanvasCommand, nullptr},
    {Cmd::SmartRedact, "Smart Redact (emails, phone & card numbers…)", "", "", When::Always, true, onSmartRedact, nullptr},
    {Cmd::RedactText, "Redact text…", "", "", When::Always, true, onRedactText, nullptr},
    {Cmd::EditText, "Edit text", "Enter", "", When::OneSelected, false, onCanvasCommand, nullptr},
    {Cmd::CropToSelection, "Crop to selection", "", "", When::CropOrImageSelected, false, onCropToSelection, nullptr},
    {Cmd::AutoTrim, "Auto trim borders", "", "", When::Always, false, onAutoTrim, nullptr},
    {Cmd::Resize, "Resize image…", "Ctrl+R", "", When::Always, false, onResize, nullptr},
    {Cmd::CanvasSize, "Canvas size…", "", "", When::Always, false, onCanvasSize, nullptr},
    {Cmd::ExpandCanvas, "Expand canvas to fit objects", "", "", When::Always, false, onExpandCanvas, nullptr},
    {Cmd::CanvasColour, "Canvas color (fill transparent areas)…", "", "", When::Always, false, onCanvasColour, nullptr},
    {Cmd::RotateLeft, "Rotate left", "", "", When::Always, false, onTurn, nullptr},
    {Cmd::RotateRight, "Rotate right", "", "", When::Always, false, onTurn, nullptr},
    {Cmd::Rotate180, "Rotate 180°", "", "", When::Always, false, onTurn, nullptr},
    {Cmd::FlipHorizontal, "Flip horizontal", "", "", When::Always, false, onTurn, nullptr},
    {Cmd::FlipVertical, "Flip vertical", "", "", When::Always, false, onTurn, nullptr},
    {Cmd::GrabText, "Grab text (OCR)", "", "", When::Always, false, onGrabText, nullptr},
    {Cmd::ReadQr, "Read QR code", "", "", When::Always, false, onReadQr, nullptr},
    {Cmd::InsertImage, "Image from file…", "", "", When::Always, false, onInsertImage, nullptr},
    {Cmd::InsertQr, "QR code…", "", "", When::Always, false, onInsertQr, nullptr},
    {Cmd::Beautify, "Beautify (background, padding, shadow)…", "", "", When::Always, false, onBeautify, nullptr},
    {Cmd::Border, "Border…", "", "", When::Always, true, onBorder, nullptr},
    {Cmd::DropShadow, "Drop shadow", "", "", When::Always, true, onDropShadow, nullptr},
    {Cmd::TornBottom, "Torn edge (bottom)", "", "", When::Always, true, onEdges, nullptr},
    {Cmd::TornAll, "Torn edge (all sides)", "", "", When::Always, true, onEdges, nullptr},
    {Cmd::WaveBottom, "Wave edge (bottom)", "", "", When::Always, true, onEdges, nullptr},
    {Cmd::WaveAll, "Wave edge (all sides)", "", "", When::Always, true, onEdges, nullptr},
    {Cmd::SawtoothBottom, "Sawtooth edge (bottom)", "", "", When::Always, true, onEdges, nullptr},
    {Cmd::SawtoothAll, "Sawtooth edge (all sides)", "", "", When::Always, true, onEdges, nullptr},
    {Cmd::RoundedCorners, "Rounded corners", "", "", When::Always, true, onRoundedCorners, nullptr},
    {Cmd::Grayscale, "Grayscale", "", "", When::Always, true, onColourFilter, nullptr},
    {Cmd::Sepia, "Sepia", "", "", When::Always, true, onColourFilter, nullptr},
    {Cmd::InvertColours, "Invert colors", "", "", When::Always, true, onColourFilter, nullptr},
    {Cmd::Brighten, "Brighten", "", "", When::Always, true, onColourFilter, nullptr},
    {Cmd::Darken, "Darken", "", "", When::Always, true, onColourFilter, nullptr},
    {Cmd::MoreContrast, "More contrast", "", "", When::Always, true, onColourFilter, nullptr},
    {Cmd::LessContrast, "Less contrast", "", "", When::Always, true, onColourFilter, nullptr},
    {Cmd::Saturate, "Saturate", "", "", When::Always, true, onColourFilter, nullptr},
    {Cmd::Sharpen, "Sharpen", "", "", When::Always, true, onColourFilter, nullptr},
    {Cmd::Caption, "Capture info caption…", "", "", When::Always, true, onCaption, nullptr},
    {Cmd::Watermark, "Watermark…", "", "", When::Always, true, onWatermark, nullptr},
    {Cmd::Pin, "Pin to screen", "", "", When::Always, false, nullptr, "Pin to screen"},
    {Cmd::SearchImage, "Search Google (Google Lens)", "Ctrl+G", "", When::Always, true, nullptr, "Image search"},
    {Cmd::Upload, "Upload and copy link", "Ctrl+U", "", When::Always, true, nullptr, "Upload"},
    {Cmd::UploadSettings, "Upload settings…", "", "", When::Always, false, nullptr, "Upload settings"},
    {Cmd::Email, "Email…", "", "", When::Always, false, nullptr, "E-mail"},
    {Cmd::OpenWith, "Open with another app…", "", "", When::Always, false, onOpenWith, nullptr},
    {Cmd::SaveCopyToDesktop, "Save copy to Desktop", "", "", When::Always, false, onSaveCopyToDesktop, nullptr},
    {Cmd::ShowInFolder, "Show file in folder", "", "", When::Always, false, onShowInFolder, nullptr},
    {Cmd::ZoomIn, "Zoom in", "Ctrl++", "Ctrl+=;Ctrl+Shift+=;Ctrl+Shift++", When::Always, true, onCanvasCommand, nullptr},
    {Cmd::ZoomOut, "Zoom out", "Ctrl+-", "Ctrl+Shift+_", When::Always, true, onCanvasCommand, nullptr},
    {Cmd::ActualSize, "Actual size", "Ctrl+1", "", When::Always, true, onCanvasCommand, nullptr},
    {Cmd::FitToWindow, "Fit to window", "Ctrl+0", "", When::Always, false, onCanvasCommand, nullptr},
    {Cmd::ShowStrip, "Show library strip", "", "", When::Always, false, onShowStrip, nullptr},
    {Cmd::DarkMode, "Dark mode", "", "", When::Always, false, onDarkMode, nullptr},
    {Cmd::CustomizeTools, "Customize tools…", "", "", When::Always, false, onCustomizeTools, nullptr},
    {Cmd::KeyboardShortcuts, "Keyboard shortcuts", "", "", When::Always, false, onKeyboardShortcuts, nullptr},
    {Cmd::CheckUpdates, "Check for updates…", "", "", When::Always, false, nullptr, "Checking for updates"},
    {Cmd::Feedback, "Send feedback…", "", "", When::Always, false, nullptr, "Sending feedback"},
    {Cmd::About, "About Orvello", "", "", When::Always, false, nullptr, "The About window"},
};

// Ctrl (and Ctrl+Shift) combinations as the keyboard sends them → command; built once from the table.
QHash<int, Cmd> buildKeyTable()
{
    // Maps the key code combined with its Ctrl and Shift bits to a command. Should two rows name
    // the same combination, the later insert replaces the earlier one, so combinations have to
    // stay unique across both shortcut columns.
    QHash<int, Cmd> keys;
    // Only texts that start with "Ctrl+" get in. "Del", "Esc", "Enter" and empty shortcuts are
    // dropped here, so commandForKey never returns a command for those keys and they need handling
    // elsewhere.
    const auto add = [&keys](const QString& text, Cmd id) {
        if (!text.startsWith(QLatin1String("Ctrl+")))
            return;
        // PortableText reads the names as written in the table, whatever the language or platform
        // of the user; NativeText would expect localised key names.
        const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
        // A sequence of several strokes cannot be matched by the single key press that
        // commandForKey receives, so only one-stroke sequences are kept.
        if (seq.count() != 1)
            return;
        const QKeyCombination combo = seq[0];
        // The value must be formed exactly as commandForKey forms it, or lookups miss.
        // Ctrl+Shift+Z, for example, becomes 0x5A | 0x04000000 | 0x02000000 = 0x0600005A, which
        // leads to Redo.
        keys.insert(int(combo.key()) | int(combo.keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)), id);
    };
    for (const EditorCommand& c : kCommands) {
        add(QString::fromUtf8(c.shortcut), c.id);
        // Zoom in gets four entries this way: its shortcut "Ctrl++" and the three further forms,
        // since keyboards differ in whether the plus key arrives as "=" or "+", with or without
        // Shift. SkipEmptyParts makes an empty column add nothing.
        for (const QString& more : QString::fromUtf8(c.moreKeys).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            add(more.trimmed(), c.id);
    }
    return keys;
}

} // namespace

// The span points into the constant table, which lives as long as the program, so callers may keep
// it or pointers to its rows.
std::span<const EditorCommand> editorCommands() { return kCommands; }

// Built on the first call and then shared, so the returned reference stays valid. A command may
// stand in several menus: Copy all is in Edit and Share, Print in File and Share.
const std::vector<MenuSpec>& editorMenus()
{
    static const std::vector<MenuSpec> menus{
        {"&File",
         {item(Cmd::NewCapture), item(Cmd::NewFromClipboard), item(Cmd::NewBlank), item(Cmd::Open), separator(),
          item(Cmd::Save), item(Cmd::SaveAs), item(Cmd::Print), separator(), item(Cmd::OpenCaptureFolder),
          item(Cmd::Close)}},
        {"&Edit",
         {item(Cmd::Undo), item(Cmd::Redo), separator(), item(Cmd::Cut), item(Cmd::Copy), item(Cmd::CopyAll),
          item(Cmd::Paste), item(Cmd::Duplicate), item(Cmd::Delete), separator(), item(Cmd::SelectAll),
          item(Cmd::Deselect), item(Cmd::InvertSelection), item(Cmd::FillSelection), separator(),
          item(Cmd::BringToFront), item(Cmd::SendToBack), item(Cmd::Flatten), separator(), item(Cmd::SmartRedact),
          item(Cmd::RedactText)}},
        {"&Image",
         {item(Cmd::CropToSelection), item(Cmd::AutoTrim), item(Cmd::Resize), item(Cmd::CanvasSize),
          item(Cmd::ExpandCanvas), item(Cmd::CanvasColour), separator(), item(Cmd::RotateLeft),
          item(Cmd::RotateRight), item(Cmd::Rotate180), item(Cmd::FlipHorizontal), item(Cmd::FlipVertical),
          separator(), item(Cmd::GrabText), item(Cmd::ReadQr)}},
        {"I&nsert", {item(Cmd::InsertImage), item(Cmd::InsertQr)}},
        {"Effe&cts",
         {item(Cmd::Beautify), separator(), item(Cmd::Border), item(Cmd::DropShadow),
          submenu("Edges", Cmd::TornBottom, Cmd::RoundedCorners),
          submenu("Color filters (selection or whole image)", Cmd::Grayscale, Cmd::Sharpen), separator(),
          item(Cmd::Caption), item(Cmd::Watermark)}},
        {"&Share",
         {item(Cmd::CopyAll), item(Cmd::Pin), item(Cmd::SearchImage), item(Cmd::Upload), item(Cmd::UploadSettings),
          separator(), item(Cmd::Email), item(Cmd::OpenWith), item(Cmd::SaveCopyToDesktop), item(Cmd::ShowInFolder),
          item(Cmd::Print)}},
        {"&View",
         {item(Cmd::ZoomIn), item(Cmd::ZoomOut), item(Cmd::ActualSize), item(Cmd::FitToWindow), separator(),
          item(Cmd::ShowStrip), item(Cmd::DarkMode), item(Cmd::CustomizeTools)}},
        {"&Help",
         {item(Cmd::KeyboardShortcuts), item(Cmd::CheckUpdates), item(Cmd::Feedback), separator(), item(Cmd::About)}},
    };
    return menus;
}

// Searches the table from the top, so a second row with the same id would never be found.
// Cmd::None has no row and gives null, which callers must check before use.
const EditorCommand* findEditorCommand(Cmd id)
{
    for (const EditorCommand& c : kCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

QString menuItemText(const EditorCommand& c)
{
    QString text = QString::fromUtf8(c.text);
    // No shortcut is written as an empty string, not as null, since the first character is read
    // without a check. Save becomes "Save", a tab and "Ctrl+S"; Qt menus draw the part after the
    // tab in the shortcut column.
    if (c.shortcut[0])
        text += QLatin1Char('\t') + QString::fromUtf8(c.shortcut);
    return text;
}

CommandLabel commandText(Cmd id)
{
    const EditorCommand* c = findEditorCommand(id);
    if (!c)
        return {};
    return {QString::fromUtf8(c->text), QString::fromUtf8(c->shortcut)};
}

// An id without a row answers false, the same as a row that leaves the text edit open.
bool commitsOpenEdit(Cmd id)
{
    const EditorCommand* c = findEditorCommand(id);
    return c && c->commitsEdit;
}

// Turns a key press into the value buildKeyTable stored and looks it up. Modifiers other than Ctrl
// and Shift are masked out, so the keypad flag makes no difference and Ctrl with the keypad plus
// still finds Zoom in.
Cmd commandForKey(int key, Qt::KeyboardModifiers mods)
{
    // Alt has to be refused even together with Ctrl: Windows reports AltGr as Ctrl+Alt, and
    // without this test typing a character such as "[" on some layouts would run a command.
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return Cmd::None;
    static const QHash<int, Cmd> keys = buildKeyTable();
    return keys.value(key | int(mods & (Qt::ControlModifier | Qt::ShiftModifier)), Cmd::None);
}

// Reads only the document's present state, so an answer is out of date after the next edit or
// selection change and has to be asked for again.
bool enabledFor(When when, const Document& e)
{
    switch (when) {
    case When::Always: return true;
    case When::CanUndo: return !e.undoStack.empty();
    case When::CanRedo: return !e.redoStack.empty();
    case When::ObjectSelected: return !e.selection.empty();
    // Either kind of selection will do here, objects or an image area, whereas ObjectSelected
    // ignores the image area and ImageSelected ignores the objects.
    case When::AnySelection: return !e.selection.empty() || e.hasImageSelection;
    case When::ImageSelected: return e.hasImageSelection;
    case When::CropOrImageSelected: return e.hasImageSelection || e.cropPending;
    case When::HasObjects: return !e.objects.empty();
    case When::OneSelected: return e.selection.size() == 1;
    }
    // Reached only by a value outside the enumeration. The switch has no default on purpose of
    // coverage: each When value has its own case, and compilers can then warn when a new one is
    // left out.
    return true;
}

QString featureName(Cmd id)
{
    const EditorCommand* c = findEditorCommand(id);
    if (!c)
        return QStringLiteral("This command");
    // The row's own name wins over the menu text, so Email… is reported as "E-mail".
    if (c->missing)
        return QString::fromUtf8(c->missing);
    QString text = QString::fromUtf8(c->text);
    // The ellipsis is the single character "…", so chopping one is enough: "Resize image…" gives
    // "Resize image". Three separate dots in a menu text would stay.
    if (text.endsWith(QStringLiteral("…")))
        text.chop(1);
    return text;
}

// Does not test the row's When, so a key can start a command whose menu item is greyed out, such
// as Ctrl+Z with an empty undo stack. Handlers therefore have to cope with their condition not
// being met.
bool routeEditorCommand(CommandHost& host, Cmd id)
{
    const EditorCommand* c = findEditorCommand(id);
    if (!c)
        return false;
    // The commit comes first so that the handler works on a document that already includes the
    // typed text; Save would otherwise run while the edit is still open. Rows without a handler
    // commit as well when they ask for it, as Upload does.
    if (c->commitsEdit)
        host.canvas().tools().commitTextEdit();
    if (c->handler)
        c->handler(host, id);
    else
        host.notAvailable(featureName(id));
    // True means that the id has a row, not that the command succeeded; an unavailable feature
    // also ends here.
    return true;
}

void onCanvasCommand(CommandHost& host, Cmd id)
{
    // The title and bars are refreshed only when the canvas returns true for the id.
    if (host.canvas().runCommand(id))
        host.refreshAll();
}

QString keyboardShortcutsText()
{
    // The tools with their keys, five to a line (the box wraps longer lines), then every command
    // that has a shortcut, then the keys and gestures that are no command of their own.
    QString text = QStringLiteral("Tools:  ");
    for (size_t i = 0; i < kTools.size(); ++i) {
        // No gap goes before the first tool. Tools 5, 10 and so on start a new indented line, and
        // the others follow their neighbour after three spaces.
        if (i > 0)
            text += i % 5 == 0 ? QStringLiteral("\n            ") : QStringLiteral("   ");
        text += QString(QLatin1Char(kTools[i].key)) + QLatin1Char(' ') + QString::fromUtf8(kTools[i].name);
    }
    text += QStringLiteral("\n");
    // Lists only the main shortcut, so Redo appears with Ctrl+Y and not with Ctrl+Shift+Z. Rows
    // without a handler, such as Print, are listed too.
    for (const EditorCommand& c : kCommands)
        if (c.shortcut[0])
            text += QStringLiteral("\n%1  %2").arg(QString::fromUtf8(c.shortcut), QString::fromUtf8(c.text));
    text += QStringLiteral(
        "\n\nArrows  Nudge (Shift = 10px)\n"
        "Ctrl+wheel  Zoom     Space+drag or middle-drag  Pan\n"
        "Enter  Apply crop     Esc  Cancel\n"
        "Shift while drawing  Snap to 45° / square / circle");
    return text;
}

// An unsaved document with changes reads "• Untitled — Orvello Editor".
QString editorTitle(const QString& filePath, bool dirty)
{
    const QString name = filePath.isEmpty() ? QStringLiteral("Untitled") : FileNameOf(filePath);
    return (dirty ? QStringLiteral("• ") : QString()) + name + QStringLiteral(" — Orvello Editor");
}

QRect editorPlacement(const QRect& workArea, int cascade)
{
    // The lower bound of 1 keeps the size positive when the work area is 40 pixels or less across.
    const int w = std::max(1, std::min(1280, workArea.width() - 40));
    const int h = std::max(1, std::min(860, workArea.height() - 40));
    // Clamping stops the shift at 120 pixels, so the sixth and later windows share one position.
    // In a 1920 × 1040 work area at 0,0 the window is 1280 × 860 at 320,90, and cascade 2 moves it
    // by 48 to 368,138.
    const int step = 24 * std::clamp(cascade, 0, 5);
    return QRect(workArea.x() + (workArea.width() - w) / 2 + step, workArea.y() + (workArea.height() - h) / 2 + step,
                 w, h);
}

std::vector<Tool> visibleTools(uint32_t hiddenTools)
{
    std::vector<Tool> tools;
    // The shift needs kToolCount to be at most 32, and the unchecked dereference needs
    // toolFromNumber to know every number below it. Set bits beyond the last tool have no effect;
    // a value of 5 hides tools 0 and 2.
    for (int t = 0; t < kToolCount; ++t)
        if (!(hiddenTools & (1u << t)))
            tools.push_back(*toolFromNumber(t));
    // Callers can rely on at least one tool, even when the bit that hides Move is set.
    if (tools.empty())
        tools.push_back(Tool::Move);
    return tools;
}
