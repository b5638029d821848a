// The form dialog and the colour picker driven with synthetic events while their modal loops run.
#include "common/dialogs/ColorPicker.h"
#include "common/dialogs/FileDialogs.h"
#include "common/dialogs/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs `act` on the first modal dialog or pop-up that appears (polled from the event loop, so the
// action happens inside the dialog's own loop).
void whenShown(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

void key(QWidget* target, int k, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

void click(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), target->mapToGlobal(QPointF(at)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

QWidget* focusedIn(QWidget* dialog)
{
    QWidget* f = dialog->focusWidget();
    return f ? f : dialog;
}

TEST(Prompt, TextFieldEnterEscapeAndLimits)
{
    // One text field, no note: 28 + 30 + 44 tall; Enter is OK and the typed text comes back.
    std::vector<PromptField> fields{{QStringLiteral("Width (px)"), QStringLiteral("1280")}};
    int height = 0;
    whenShown([&](QWidget* d) {
        height = d->height();
        auto* edit = d->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->selectedText(), QStringLiteral("1280"));   // focused and selected
        edit->setText(QStringLiteral("640"));
        key(focusedIn(d), Qt::Key_Return);
    });
    EXPECT_TRUE(ShowPrompt(nullptr, QStringLiteral("Resize"), fields));
    EXPECT_EQ(height, 102);
    EXPECT_EQ(fields[0].value, QStringLiteral("640"));

    // Escape cancels and leaves the values alone.
    whenShown([&](QWidget* d) {
        d->findChild<QLineEdit*>()->setText(QStringLiteral("1"));
        key(focusedIn(d), Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowPrompt(nullptr, QStringLiteral("Resize"), fields));
    EXPECT_EQ(fields[0].value, QStringLiteral("640"));

    // A longer value comes back cut to 1023 characters.
    fields[0].value = QString(2000, QChar('x'));
    whenShown([&](QWidget* d) { key(focusedIn(d), Qt::Key_Return); });
    EXPECT_TRUE(ShowPrompt(nullptr, QStringLiteral("Long"), fields));
    EXPECT_EQ(fields[0].value.size(), 1023);
}

TEST(Prompt, ALongLabelIsShownWholeAndTheFieldStaysBesideIt)
{
    std::vector<PromptField> fields{{QStringLiteral("Tags (comma separated)"), QStringLiteral("work, bugs")}};
    whenShown([&](QWidget* d) {
        auto* label = d->findChild<QLabel*>();
        auto* edit = d->findChild<QLineEdit*>();
        ASSERT_TRUE(label && edit);
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_GE(edit->x(), label->geometry().right());
        EXPECT_LE(edit->geometry().right(), d->width());
        key(focusedIn(d), Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowPrompt(nullptr, QStringLiteral("Tags"), fields));
}

TEST(Prompt, CheckBoxesChoicesAndNote)
{
    std::vector<PromptField> fields{
        {QStringLiteral("Anchor"), QStringLiteral("1"), PromptField::Choice,
         {QStringLiteral("Center"), QStringLiteral("Top-left"), QStringLiteral("Top")}},
        {QStringLiteral("Keep proportions"), QStringLiteral("1"), PromptField::Check},
        {QStringLiteral("Drop shadow"), QStringLiteral("0"), PromptField::Check},
    };
    int height = 0;
    whenShown([&](QWidget* d) {
        height = d->height();
        auto* list = d->findChild<QComboBox*>();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->currentIndex(), 1);   // the value's entry is chosen
        const auto boxes = d->findChildren<QCheckBox*>();
        ASSERT_EQ(boxes.size(), 2);
        EXPECT_TRUE(boxes[0]->isChecked());
        EXPECT_FALSE(boxes[1]->isChecked());
        boxes[1]->setChecked(true);
        key(focusedIn(d), Qt::Key_Return);
    });
    EXPECT_TRUE(ShowPrompt(nullptr, QStringLiteral("Canvas size"), fields,
                           QStringLiteral("New space is transparent.")));
    EXPECT_EQ(fields[0].value, QStringLiteral("1"));   // left alone: still the second entry
    EXPECT_EQ(fields[1].value, QStringLiteral("1"));
    EXPECT_EQ(fields[2].value, QStringLiteral("1"));
    EXPECT_GE(height, 28 + 44 + 3 * 30 + 44);          // the note block is at least 44 tall
}

// Opens the picker at the primary screen's top-left and runs `act` on it.
bool pick(uint32_t& colour, bool allowNone, std::function<void(QWidget*)> act)
{
    whenShown(std::move(act));
    const QPoint at = QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(10, 10);
    return PickColor(nullptr, at, colour, allowNone);
}

TEST(ColorPicker, ChoosingRemembersRecentColours)
{
    using namespace ColorPickerTesting;
    clearRecent();
    uint32_t colour = 0xFF123456;
    EXPECT_TRUE(pick(colour, false, [](QWidget* p) { click(p, swatchCentre(9)); }));
    EXPECT_EQ(colour, 0xFFFB8C00u);
    EXPECT_TRUE(pick(colour, false, [](QWidget* p) { click(p, swatchCentre(9)); }));
    auto recent = RecentColors();
    EXPECT_EQ(recent[0], 0xFFFB8C00u);
    EXPECT_EQ(recent[1], 0u);   // the same colour twice is kept once

    // Nine distinct colours: the oldest drops out; a recent slot can be chosen again.
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(pick(colour, false, [i](QWidget* p) { click(p, swatchCentre(16 + i)); }));
    recent = RecentColors();
    EXPECT_EQ(recent[0], kPickerPalette[24]);
    EXPECT_EQ(recent[7], kPickerPalette[17]);
    EXPECT_TRUE(pick(colour, false, [](QWidget* p) { click(p, swatchCentre(32 + 3)); }));
    EXPECT_EQ(colour, kPickerPalette[21]);
    EXPECT_EQ(RecentColors()[0], kPickerPalette[21]);
}

TEST(ColorPicker, NoColourEmptySlotsAndDismissal)
{
    using namespace ColorPickerTesting;
    const auto before = RecentColors();
    uint32_t colour = 0xFF00FF00;
    // "No color" writes 0 and leaves the recent colours alone.
    EXPECT_TRUE(pick(colour, true, [](QWidget* p) { click(p, buttonCentre(-1)); }));
    EXPECT_EQ(colour, 0u);
    EXPECT_EQ(RecentColors(), before);

    // Without allowNone its place does nothing: the picker stays open until Escape.
    colour = 0xFF00FF00;
    bool stillOpen = false;
    EXPECT_FALSE(pick(colour, false, [&](QWidget* p) {
        click(p, buttonCentre(-1));
        stillOpen = p->isVisible();
        key(p, Qt::Key_Escape);
    }));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(colour, 0xFF00FF00u);

    // Clicks outside and the right button dismiss it.
    EXPECT_FALSE(pick(colour, false, [](QWidget* p) { click(p, QPoint(-20, -20)); }));
    EXPECT_FALSE(pick(colour, false, [](QWidget* p) { click(p, QPoint(30, 30), Qt::RightButton); }));
    EXPECT_EQ(RecentColors(), before);
}

TEST(ColorPicker, EmptyRecentSlotDoesNothing)
{
    using namespace ColorPickerTesting;
    clearRecent();
    RememberColor(0xFF101010);
    uint32_t colour = 0xFF00FF00;
    bool stillOpen = false;
    EXPECT_FALSE(pick(colour, false, [&](QWidget* p) {
        click(p, swatchCentre(32 + 1));   // slot 1 is empty
        stillOpen = p->isVisible();
        key(p, Qt::Key_Escape);
    }));
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(pick(colour, false, [&](QWidget* p) { click(p, swatchCentre(32)); }));
    EXPECT_EQ(colour, 0xFF101010u);
}

TEST(ColorPicker, OpensInsideTheMonitor)
{
    const QRect monitor = QGuiApplication::primaryScreen()->geometry();
    const QSize size(222, 200);
    const QPoint corner = monitor.bottomRight() - QPoint(5, 5);
    const QPoint at = ColorPickerTesting::placeForTest(corner, size);
    EXPECT_EQ(at.x(), monitor.right() + 1 - 222);   // moved left of the point
    EXPECT_EQ(at.y(), corner.y() - 200 - 30);       // and above it
    EXPECT_EQ(ColorPickerTesting::placeForTest(monitor.topLeft(), size), monitor.topLeft());
}

// The save dialog starts in the given folder with the suggested name and filter, adds the default
// extension, and reports the filter chosen; the open dialog only returns existing files.
TEST(FileDialogs, SaveAndOpen)
{
    QTemporaryDir dir;
    const FileFilters filters{{QStringLiteral("PNG image"), QStringLiteral("*.png")},
                              {QStringLiteral("JPEG image"), QStringLiteral("*.jpg *.jpeg")}};
    int index = 2;
    QString shownFolder, shownFilter;
    whenShown([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_TRUE(d);
        shownFolder = d->directory().absolutePath();
        shownFilter = d->selectedNameFilter();
        d->selectNameFilter(QStringLiteral("PNG image (*.png)"));
        d->selectFile(dir.filePath(QStringLiteral("shot")));
        QMetaObject::invokeMethod(d, "accept");
    });
    const QString saved = AskSavePath(nullptr, filters, QStringLiteral("png"), QStringLiteral("capture"), dir.path(), &index);
    EXPECT_EQ(shownFolder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(shownFilter, QStringLiteral("JPEG image (*.jpg *.jpeg)"));
    EXPECT_EQ(saved, dir.filePath(QStringLiteral("shot.png")));
    EXPECT_EQ(index, 1);

    whenShown([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_TRUE(AskOpenPath(nullptr, filters, dir.path()).isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
