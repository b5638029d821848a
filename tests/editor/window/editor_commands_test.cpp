// The command table: every menu item has a command and a text, a shortcut names one command only,
// the commands that commit an open text edit, the title and the placement of new windows.
#include "editor/window/EditorCommands.h"

#include <QKeySequence>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

TEST(EditorCommands, MenusAndShortcuts)
{
    std::set<Cmd> inMenus;
    for (const MenuSpec& menu : editorMenus())
        for (const MenuEntry& e : menu.entries) {
            if (e.kind == MenuEntry::Item)
                inMenus.insert(e.id);
            for (Cmd id : e.ids)
                inMenus.insert(id);
        }
    std::set<Cmd> ids;
    std::map<QString, Cmd> shortcuts;
    for (const EditorCommand& c : editorCommands()) {
        EXPECT_TRUE(ids.insert(c.id).second) << "twice: " << commandNumber(c.id);
        EXPECT_TRUE(inMenus.count(c.id) || c.id == Cmd::EditText) << "not in a menu: " << commandNumber(c.id);
        if (c.shortcut[0]) {
            const QString key = QString::fromUtf8(c.shortcut);
            auto [it, fresh] = shortcuts.emplace(key, c.id);
            EXPECT_TRUE(fresh) << c.shortcut << " names " << commandNumber(it->second) << " and " << commandNumber(c.id);
            EXPECT_FALSE(QKeySequence(key == QLatin1String("Del") ? QStringLiteral("Delete") : key).isEmpty())
                << c.shortcut;
        }
    }
    for (Cmd id : inMenus)
        EXPECT_TRUE(findEditorCommand(id)) << "menu item without a command: " << commandNumber(id);
    EXPECT_EQ(ids.size(), 82u);   // 81 menu commands and the context menu's "Edit text"
    EXPECT_EQ(editorMenus().size(), 8u);
    EXPECT_EQ(menuItemText(*findEditorCommand(Cmd::NewCapture)), QStringLiteral("New capture\tCtrl+Shift+N"));
    EXPECT_EQ(menuItemText(*findEditorCommand(Cmd::Border)), QStringLiteral("Border…"));
    EXPECT_EQ(findEditorCommand(Cmd(12345)), nullptr);
}

// The canvas's Ctrl keys come from the table: every shortcut the menus show reaches its command,
// and so do the further keys; Ctrl combinations of no command are nobody's.
TEST(EditorCommands, MenuShortcutsMatchTheCanvasKeys)
{
    int checked = 0;
    for (const EditorCommand& c : editorCommands()) {
        const QString text = QString::fromUtf8(c.shortcut);
        if (!text.startsWith(QLatin1String("Ctrl+")))
            continue;
        const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
        ASSERT_EQ(seq.count(), 1) << c.shortcut;
        const QKeyCombination combo = seq[0];
        EXPECT_EQ(commandForKey(int(combo.key()), combo.keyboardModifiers()), c.id) << c.shortcut;
        ++checked;
    }
    EXPECT_GE(checked, 25);
    EXPECT_EQ(commandForKey(Qt::Key_S, Qt::ControlModifier), Cmd::Save);
    EXPECT_EQ(commandForKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), Cmd::Redo);
    EXPECT_EQ(commandForKey(Qt::Key_Q, Qt::ControlModifier), Cmd::None);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        Cmd command;
    } more[] = {
        {Qt::Key_Equal, Qt::ControlModifier, Cmd::ZoomIn},
        {Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier, Cmd::ZoomIn},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, Cmd::ZoomIn},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, Cmd::ZoomIn},
        {Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier, Cmd::ZoomOut},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, Cmd::SaveAs},
        {Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, Cmd::None},
        {Qt::Key_S, Qt::NoModifier, Cmd::None},
        {Qt::Key_Delete, Qt::NoModifier, Cmd::None},   // Del is the tools' own key
    };
    for (const auto& m : more)
        EXPECT_EQ(commandForKey(m.key, m.mods), m.command) << m.key;
}

// Every row runs something: its handler, or for a feature not built yet the name it goes by in
// "… is not available yet." (and never both).
TEST(EditorCommands, EveryRowHasAHandlerOrSaysItIsMissing)
{
    for (const EditorCommand& c : editorCommands()) {
        EXPECT_TRUE((c.handler != nullptr) != (c.missing != nullptr)) << c.text;
        if (c.missing)
            EXPECT_EQ(featureName(c.id), QString::fromUtf8(c.missing));
    }
    EXPECT_EQ(featureName(Cmd::Border), QStringLiteral("Border"));
    EXPECT_EQ(featureName(Cmd::Print), QStringLiteral("Printing"));
}

// The help lists every shortcut of the table with its command.
TEST(EditorCommands, ShortcutHelpComesFromTheTable)
{
    const QString help = keyboardShortcutsText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Tools:  V Move   A Arrow")));
    for (const EditorCommand& c : editorCommands())
        if (c.shortcut[0])
            EXPECT_TRUE(help.contains(QStringLiteral("%1  %2").arg(QString::fromUtf8(c.shortcut), QString::fromUtf8(c.text))))
                << c.text;
}

TEST(EditorCommands, WhichCommandsCommitAnOpenEdit)
{
    for (int id : {40009, 40010, 40011, 40022, 40037, 40047, 40056, 40061, 40063, 40080, 40081, 40088, 40089, 40004,
                   40005, 40007})
        EXPECT_TRUE(commitsOpenEdit(Cmd(id))) << id;
    for (int id : {40012, 40013, 40015, 40016, 40023, 40064, 40086, 40087, 40036})
        EXPECT_FALSE(commitsOpenEdit(Cmd(id))) << id;
}

TEST(EditorWindowRules, TitleAndPlacement)
{
    EXPECT_EQ(editorTitle({}, false), QStringLiteral("Untitled — Orvello Editor"));
    EXPECT_EQ(editorTitle({}, true), QStringLiteral("• Untitled — Orvello Editor"));
    EXPECT_EQ(editorTitle(QStringLiteral("/home/a/Shot 1.png"), false), QStringLiteral("Shot 1.png — Orvello Editor"));

    const QRect big(0, 0, 1920, 1040);
    EXPECT_EQ(editorPlacement(big, 0), QRect(320, 90, 1280, 860));
    EXPECT_EQ(editorPlacement(big, 2), QRect(368, 138, 1280, 860));
    const QRect small(100, 0, 1024, 728);   // a work area beside a panel
    EXPECT_EQ(editorPlacement(small, 0), QRect(120, 20, 984, 688));
}

} // namespace
