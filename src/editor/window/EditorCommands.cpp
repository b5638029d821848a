#include "editor/window/EditorCommands.h"

#include "common/ImageFiles.h"
#include "editor/model/Editor.h"

#include <algorithm>

namespace {

MenuEntry item(int id) { return MenuEntry{MenuEntry::Item, id, "", {}}; }
MenuEntry separator() { return MenuEntry{MenuEntry::Separator, 0, "", {}}; }
MenuEntry submenu(const char* title, int first, int last)
{
    MenuEntry e{MenuEntry::Submenu, 0, title, {}};
    for (int id = first; id <= last; ++id)
        e.ids.push_back(id);
    return e;
}

} // namespace

const std::vector<EditorCommand>& editorCommands()
{
    static const std::vector<EditorCommand> commands{
        {Cmd::NewCapture, "New capture", "Ctrl+Shift+N"},
        {Cmd::NewFromClipboard, "New from clipboard", "Ctrl+N"},
        {Cmd::NewBlank, "New blank image…", ""},
        {Cmd::Open, "Open…", "Ctrl+O"},
        {Cmd::Save, "Save", "Ctrl+S"},
        {Cmd::SaveAs, "Save as…", "Ctrl+Shift+S"},
        {Cmd::Print, "Print…", "Ctrl+P"},
        {Cmd::OpenCaptureFolder, "Open capture folder", ""},
        {Cmd::Close, "Close", "Ctrl+W"},
        {Cmd::Undo, "Undo", "Ctrl+Z"},
        {Cmd::Redo, "Redo", "Ctrl+Y"},
        {Cmd::Cut, "Cut", "Ctrl+X"},
        {Cmd::Copy, "Copy", "Ctrl+C"},
        {Cmd::CopyAll, "Copy all (flattened)", "Ctrl+Shift+C"},
        {Cmd::Paste, "Paste", "Ctrl+V"},
        {Cmd::Duplicate, "Duplicate", "Ctrl+D"},
        {Cmd::Delete, "Delete", "Del"},
        {Cmd::SelectAll, "Select all objects", "Ctrl+A"},
        {Cmd::Deselect, "Deselect", "Esc"},
        {Cmd::InvertSelection, "Invert image selection", ""},
        {Cmd::FillSelection, "Fill image selection", ""},
        {Cmd::BringToFront, "Bring to front", "Ctrl+]"},
        {Cmd::SendToBack, "Send to back", "Ctrl+["},
        {Cmd::Flatten, "Flatten objects into image", "Ctrl+E"},
        {Cmd::SmartRedact, "Smart Redact (emails, phone & card numbers…)", ""},
        {Cmd::RedactText, "Redact text…", ""},
        {Cmd::EditText, "Edit text", "Enter"},
        {Cmd::CropToSelection, "Crop to selection", ""},
        {Cmd::AutoTrim, "Auto trim borders", ""},
        {Cmd::Resize, "Resize image…", "Ctrl+R"},
        {Cmd::CanvasSize, "Canvas size…", ""},
        {Cmd::ExpandCanvas, "Expand canvas to fit objects", ""},
        {Cmd::CanvasColour, "Canvas color (fill transparent areas)…", ""},
        {40029, "Rotate left", ""},
        {40030, "Rotate right", ""},
        {40031, "Rotate 180°", ""},
        {40032, "Flip horizontal", ""},
        {40033, "Flip vertical", ""},
        {Cmd::GrabText, "Grab text (OCR)", ""},
        {Cmd::ReadQr, "Read QR code", ""},
        {Cmd::InsertImage, "Image from file…", ""},
        {Cmd::InsertQr, "QR code…", ""},
        {Cmd::Beautify, "Beautify (background, padding, shadow)…", ""},
        {Cmd::Border, "Border…", ""},
        {Cmd::DropShadow, "Drop shadow", ""},
        {40039, "Torn edge (bottom)", ""},
        {40040, "Torn edge (all sides)", ""},
        {40041, "Wave edge (bottom)", ""},
        {40042, "Wave edge (all sides)", ""},
        {40043, "Sawtooth edge (bottom)", ""},
        {40044, "Sawtooth edge (all sides)", ""},
        {Cmd::RoundedCorners, "Rounded corners", ""},
        {40048, "Grayscale", ""},
        {40049, "Sepia", ""},
        {40050, "Invert colors", ""},
        {40051, "Brighten", ""},
        {40052, "Darken", ""},
        {40053, "More contrast", ""},
        {40054, "Less contrast", ""},
        {40055, "Saturate", ""},
        {40056, "Sharpen", ""},
        {Cmd::Caption, "Capture info caption…", ""},
        {Cmd::Watermark, "Watermark…", ""},
        {Cmd::Pin, "Pin to screen", ""},
        {Cmd::SearchImage, "Search Google (Google Lens)", "Ctrl+G"},
        {Cmd::Upload, "Upload and copy link", "Ctrl+U"},
        {Cmd::UploadSettings, "Upload settings…", ""},
        {Cmd::Email, "Email…", ""},
        {Cmd::OpenWith, "Open with another app…", ""},
        {Cmd::SaveCopyToDesktop, "Save copy to Desktop", ""},
        {Cmd::ShowInFolder, "Show file in folder", ""},
        {Cmd::ZoomIn, "Zoom in", "Ctrl++"},
        {Cmd::ZoomOut, "Zoom out", "Ctrl+-"},
        {Cmd::ActualSize, "Actual size", "Ctrl+1"},
        {Cmd::FitToWindow, "Fit to window", "Ctrl+0"},
        {Cmd::ShowStrip, "Show library strip", ""},
        {Cmd::DarkMode, "Dark mode", ""},
        {Cmd::CustomizeTools, "Customize tools…", ""},
        {Cmd::KeyboardShortcuts, "Keyboard shortcuts", ""},
        {Cmd::CheckUpdates, "Check for updates…", ""},
        {Cmd::Feedback, "Send feedback…", ""},
        {Cmd::About, "About Orvello", ""},
    };
    return commands;
}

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
          item(Cmd::ExpandCanvas), item(Cmd::CanvasColour), separator(), item(40029), item(40030), item(40031),
          item(40032), item(40033), separator(), item(Cmd::GrabText), item(Cmd::ReadQr)}},
        {"I&nsert", {item(Cmd::InsertImage), item(Cmd::InsertQr)}},
        {"Effe&cts",
         {item(Cmd::Beautify), separator(), item(Cmd::Border), item(Cmd::DropShadow),
          submenu("Edges", Cmd::TornBottom, Cmd::RoundedCorners),
          submenu("Color filters (selection or whole image)", Cmd::FilterFirst, Cmd::FilterLast), separator(),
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

const EditorCommand* findEditorCommand(int id)
{
    for (const EditorCommand& c : editorCommands())
        if (c.id == id)
            return &c;
    return nullptr;
}

QString menuItemText(const EditorCommand& c)
{
    QString text = QString::fromUtf8(c.text);
    if (c.shortcut[0])
        text += QLatin1Char('\t') + QString::fromUtf8(c.shortcut);
    return text;
}

bool commitsOpenEdit(int id)
{
    switch (id) {
    case Cmd::NewCapture:
    case Cmd::Undo:
    case Cmd::Redo:
    case Cmd::Flatten:
    case Cmd::SmartRedact:
    case Cmd::RedactText:
    case Cmd::SearchImage:
    case Cmd::Upload:
    case Cmd::Save:
    case Cmd::SaveAs:
    case Cmd::Close:
        return true;
    default:
        return (id >= Cmd::Border && id <= Cmd::FilterLast) || (id >= Cmd::ZoomIn && id <= Cmd::ActualSize);
    }
}

QString keyboardShortcutsText()
{
    return QStringLiteral(
        "Tools:  V Move   A Arrow   L Line   U Shape   C Callout   T Text   S Step   K Stamp\n"
        "            H Highlight   P Pen   B Blur   G Spotlight   M Magnify   F Fill   E Erase\n"
        "            R Selection   W Magic Wand   O Crop   X Cut Out   I Eyedropper\n\n"
        "Ctrl+Z / Ctrl+Y  Undo / Redo\n"
        "Ctrl+C / X / V  Copy / Cut / Paste\n"
        "Ctrl+Shift+C  Copy flattened image\n"
        "Ctrl+D  Duplicate     Del  Delete     Arrows  Nudge (Shift = 10px)\n"
        "Ctrl+S  Save     Ctrl+Shift+S  Save as     Ctrl+P  Print\n"
        "Ctrl+wheel  Zoom     Space+drag or middle-drag  Pan     Ctrl+0 Fit   Ctrl+1 100%\n"
        "Enter  Apply crop / edit text     Esc  Cancel / deselect\n"
        "Shift while drawing  Snap to 45° / square / circle");
}

QString editorTitle(const QString& filePath, bool dirty)
{
    const QString name = filePath.isEmpty() ? QStringLiteral("Untitled") : FileNameOf(filePath);
    return (dirty ? QStringLiteral("• ") : QString()) + name + QStringLiteral(" — Orvello Editor");
}

QRect editorPlacement(const QRect& workArea, int cascade)
{
    const int w = std::max(1, std::min(1280, workArea.width() - 40));
    const int h = std::max(1, std::min(860, workArea.height() - 40));
    const int step = 24 * std::clamp(cascade, 0, 5);
    return QRect(workArea.x() + (workArea.width() - w) / 2 + step, workArea.y() + (workArea.height() - h) / 2 + step,
                 w, h);
}

std::vector<int> visibleTools(uint32_t hiddenTools)
{
    std::vector<int> tools;
    for (int t = 0; t < kToolCount; ++t)
        if (!(hiddenTools & (1u << t)))
            tools.push_back(t);
    if (tools.empty())
        tools.push_back(Tool::Move);
    return tools;
}
