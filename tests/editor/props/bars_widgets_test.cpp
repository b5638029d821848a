// The tools bar and the properties bar as widgets over a real canvas (offscreen): clicking a tool
// button chooses the tool and shows its controls, the hover hint, hidden tools, a list entry picked
// reaching the selection and the tool's style, the opacity list showing 40 % for 0.45,
// "Next" typed into its field, quick colours and saved styles through the styles menu's entries,
// the crop and command buttons, and the bar's height at a few widths.
#include "PrivateHomeMain.h"
#include "WaitFor.h"
#include "common/Fonts.h"
#include "editor/canvas/Canvas.h"
#include "editor/canvas/tools/Commands.h"
#include "editor/props/PropsModel.h"
#include "editor/props/Styles.h"
#include "editor/props/bar/OVProps.h"
#include "editor/window/OVTools.h"
#include "settings/Settings.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Delivers the events that are pending now and returns. For something that comes later, such as
// focus or a popup, the tests use waitFor.
void settle() { QApplication::processEvents(); }

// Sends both events straight to the widget, so the handlers have run when this returns. The
// position is in the widget's own coordinates.
void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, {});
    QApplication::sendEvent(w, &press);
    // The button that caused the event is named, but the set of held buttons is empty, because on
    // release it is no longer down.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, {});
    QApplication::sendEvent(w, &release);
}

// Opens the list and clicks its entry, as a user picks from it.
void choose(QComboBox* combo, int index)
{
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // The popup has to be on screen before the entry's rectangle is asked for, or the rectangle
    // may be empty.
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
    const QRect item = view->visualRect(view->model()->index(index, 0));
    ASSERT_FALSE(item.isEmpty());
    // Item views take mouse events on their viewport, and visualRect is in viewport coordinates
    // too.
    click(view->viewport(), item.center());
    ASSERT_TRUE(waitFor([&] { return !view->isVisible(); }));
}

// The text matters as much as the key code: a line edit inserts the event's text, so a digit sent
// without it would type nothing.
void key(QWidget* w, int k, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &up);
}

// Gives each test a new document, tool state and window with the canvas and the two bars in it.
// Tests change the document or send events, and then look at the document, the tool styles, the
// controls or the recorded messages and commands.
class Bars : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc = newDocument(Raster(600, 400, 0xFF9E9E9E));
        window = std::make_unique<QWidget>();
        // The canvas comes first because both bars are constructed with it. All three have the
        // window as parent, which deletes them.
        canvas = new OVCanvas(*doc, toolState, window.get());
        props = new OVProps(*doc, toolState, *canvas, window.get());
        tools = new OVTools(toolState, *canvas, window.get());
        // Saved styles go to a temporary folder, so tests don't read each other's styles.
        props->setStylesPath(dir.filePath(QStringLiteral("styles.ini")));
        QObject::connect(props, &OVProps::message, [this](const QString& m) { propsMessage = m; });
        // Commands from both bars land in one list, while their messages are kept apart.
        QObject::connect(props, &OVProps::commandRequested, [this](Cmd id) { commands.push_back(id); });
        QObject::connect(tools, &OVTools::message, [this](const QString& m) { toolsMessage = m; });
        QObject::connect(tools, &OVTools::commandRequested, [this](Cmd id) { commands.push_back(id); });
        // The bar's height depends on the controls it shows. When it changes, the tools and the
        // canvas below have to move as well.
        QObject::connect(props, &OVProps::heightChanged, [this] { layout(); });
        window->resize(1500, 800);
        layout();
        window->show();
        window->activateWindow();
        // Later checks of popups and focus need a window that is really on screen.
        ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }

    // The properties bar spans the top, the tools take a column 128 wide below it and the canvas
    // gets the rest. With a bar 46 high in the 1500 × 800 window, the canvas is 1372 × 754.
    void layout()
    {
        const int h = props->barHeight(window->width());
        props->setGeometry(0, 0, window->width(), h);
        tools->setGeometry(0, h, 128, window->height() - h);
        canvas->setGeometry(128, h, window->width() - 128, window->height() - h);
    }

    // Gives null when the control isn't of the asked type, so a wrong type shows up in the ASSERTs
    // of the tests that check the pointer.
    template <typename T>
    T* control(PropId id)
    {
        return qobject_cast<T*>(props->control(id));
    }
    // Asks whether the control would be visible if the bar were, so the answer doesn't depend on
    // the state of the window.
    bool shown(PropId id) { return props->control(id)->isVisibleTo(props); }

    // Starts from the tool's style, so width, shadow and colours are those a drawn object would
    // get; kinds other than Arrow take the Shape tool's style. The box gives position and size:
    // (10, 10, 100, 50) ends at (110, 60). Returns the new object's index, for use in a selection.
    int addObject(Kind kind, QRectF box)
    {
        Obj o = toolState.styles[size_t(kind == Kind::Arrow ? Tool::Arrow : Tool::Shape)];
        o.kind = kind;
        o.x1 = float(box.left()), o.y1 = float(box.top()), o.x2 = float(box.right()), o.y2 = float(box.bottom());
        doc->objects.push_back(o);
        return int(doc->objects.size()) - 1;
    }
    void select(std::vector<int32_t> indices)
    {
        doc->selection = std::move(indices);
        // The selection is set directly in the document, so the bars learn of it only through this
        // call.
        notifyChanged(*doc, DocChange::Selection);
        settle();
    }

    QTemporaryDir dir;
    // Members are destroyed in reverse order. The window comes after the document and the tool
    // state, so its widgets, which were given both, are gone before them.
    std::unique_ptr<Document> doc;
    ToolState toolState;
    std::unique_ptr<QWidget> window;
    OVCanvas* canvas = nullptr;
    OVProps* props = nullptr;
    OVTools* tools = nullptr;
    QString propsMessage, toolsMessage;
    std::vector<Cmd> commands;
};

TEST_F(Bars, ToolButtonChoosesTheTool)
{
    const QRect shape = tools->buttonRect(Tool::Shape);
    // Second column and second row: a margin of 6, then steps of 58 across and 52 down for buttons
    // of 56 × 50, which leaves 2 pixels between them.
    ASSERT_EQ(shape, QRect(6 + 58, 6 + 52, 56, 50));
    QMouseEvent hover(QEvent::MouseMove, shape.center(), tools->mapToGlobal(shape.center()), Qt::NoButton, {}, {});
    QApplication::sendEvent(tools, &hover);
    EXPECT_EQ(toolsMessage, QStringLiteral("Shape (U) \u2014 Drag to draw a rectangle, rounded rectangle or ellipse. "
                                           "Shift draws a square/circle."));

    click(tools, shape.center());
    EXPECT_EQ(toolState.tool, Tool::Shape);
    EXPECT_TRUE(waitFor([&] { return canvas->hasFocus(); }));
    settle();
    EXPECT_TRUE(shown(PropId::Fill));
    EXPECT_TRUE(shown(PropId::Shape));
    EXPECT_FALSE(shown(PropId::Tapered));
    EXPECT_EQ(propsMessage, QString::fromUtf8(toolInfo(Tool::Shape).hint));

    click(tools, tools->buttonRect(Tool::Arrow).center(), Qt::RightButton);
    // A right click doesn't choose the tool under it; it asks for the command that customizes the
    // tools.
    EXPECT_EQ(toolState.tool, Tool::Shape);
    EXPECT_EQ(commands, std::vector<Cmd>{Cmd::CustomizeTools});

    // Hidden tools leave no gap; with every tool hidden Move stays.
    TheSettings().HiddenTools = 1 << toolNumber(Tool::Line);
    tools->refresh();
    EXPECT_TRUE(tools->buttonRect(Tool::Line).isNull());
    // With Line gone, Shape moves from the second column to the first of the same row, from x = 64
    // to x = 6.
    EXPECT_EQ(tools->buttonRect(Tool::Shape), QRect(6, 58, 56, 50));
    // Sets the twenty lowest bits, one per tool number, which hides them all at once.
    TheSettings().HiddenTools = 0xFFFFF;
    tools->refresh();
    EXPECT_EQ(tools->shownTools(), std::vector<Tool>{Tool::Move});
    // The settings outlive this test, so the hidden tools are put back for the tests after it.
    TheSettings().HiddenTools = 0;
    tools->refresh();
}

// A red arrow and a shape selected: a width picked from the list reaches both, and the Arrow
// tool's style.
TEST_F(Bars, ListChangeReachesSelectionAndToolStyle)
{
    addObject(Kind::Arrow, QRectF(10, 10, 100, 50));
    addObject(Kind::Shape, QRectF(200, 200, 80, 60));
    select({0, 1});
    // Both objects are selected, but the message names the arrow alone, and the arrow's tool style
    // is the one checked below.
    EXPECT_EQ(propsMessage, QStringLiteral("Selected: Arrow.  Changes apply to the selection."));
    auto* width = control<QComboBox>(PropId::Width);
    ASSERT_TRUE(width && shown(PropId::Width));
    EXPECT_EQ(width->currentText(), QStringLiteral("6 px"));
    EXPECT_EQ(control<QAbstractButton>(PropId::Outline)->text(), QStringLiteral("Color"));

    choose(width, 9);   // 12 px
    EXPECT_EQ(doc->objects[0].width, 12.0f);
    EXPECT_EQ(doc->objects[1].width, 12.0f);
    EXPECT_EQ(toolState.style(Tool::Arrow).width, 12.0f);
    // Two objects changed, yet there is one undo entry, so a single undo takes back the whole
    // choice.
    EXPECT_EQ(doc->undoStack.size(), 1u);
    EXPECT_TRUE(doc->dirty);
    EXPECT_TRUE(waitFor([&] { return canvas->hasFocus(); })) << "the focus goes back to the canvas";

    // A check box the same way.
    auto* shadow = control<QAbstractButton>(PropId::Shadow);
    // The click toggles the box, so it must be checked before for the expectations below to hold.
    ASSERT_TRUE(shadow->isChecked());
    click(shadow, shadow->rect().center());
    EXPECT_FALSE(doc->objects[0].shadow);
    EXPECT_FALSE(doc->objects[1].shadow);
    EXPECT_FALSE(toolState.style(Tool::Arrow).shadow);
}

TEST_F(Bars, OpacityEntryOfAHighlighter)
{
    Obj stroke = toolState.style(Tool::Highlight);
    stroke.points = {{10, 10}, {100, 40}};
    doc->objects.push_back(stroke);
    select({0});
    auto* opacity = control<QComboBox>(PropId::Opacity);
    EXPECT_EQ(opacity->currentText(), QStringLiteral("40%"));
    // Filling in the controls must not count as a choice. If the shown 40% were written back, the
    // opacity would drop from 0.45 to 0.40 and an undo entry would appear.
    props->refreshProperties();
    EXPECT_FLOAT_EQ(doc->objects[0].opacity, 0.45f);
    EXPECT_TRUE(doc->undoStack.empty());
    EXPECT_FALSE(shown(PropId::Shadow));
}

TEST_F(Bars, NextRenumbersTheSelectedSteps)
{
    for (int i = 0; i < 2; ++i) {
        Obj step = toolState.style(Tool::Step);
        step.x1 = 50.0f * float(i), step.y1 = 10, step.x2 = step.x1 + 38, step.y2 = 48;
        step.stepNumber = i + 1;
        doc->objects.push_back(step);
    }
    select({0, 1});
    auto* next = control<QLineEdit>(PropId::Next);
    ASSERT_TRUE(next && shown(PropId::Next));
    EXPECT_EQ(next->text(), QStringLiteral("1"));
    next->setFocus();
    // With the old text selected, the typed digit replaces the 1; without this it would be added
    // to it.
    next->selectAll();
    key(next, Qt::Key_5, QStringLiteral("5"));
    EXPECT_EQ(next->text(), QStringLiteral("5"));
    // Both steps get the number typed, not a running count, and the tool is set to the number
    // after it, 6.
    EXPECT_EQ(doc->objects[0].stepNumber, 5);
    EXPECT_EQ(doc->objects[1].stepNumber, 5);
    EXPECT_EQ(toolState.style(Tool::Step).stepNumber, 6);
    // Typing in this field adds no undo entry, unlike a width picked from the list.
    EXPECT_TRUE(doc->undoStack.empty());
    // Letters are not taken.
    key(next, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(next->text(), QStringLiteral("5"));
}

TEST_F(Bars, QuickColoursAndSavedStyles)
{
    toolState.tool = Tool::Callout;
    Obj callout = toolState.style(Tool::Callout);
    callout.x1 = 10, callout.y1 = 10, callout.x2 = 200, callout.y2 = 80;
    doc->objects.push_back(callout);
    select({0});

    props->runStylesChoice(kQuickColourMenuId + 2);   // Yellow
    EXPECT_EQ(doc->objects[0].fillColor, 0xFFFDD835u);
    // The text colour goes along with the fill: dark on yellow here, white on blue below.
    EXPECT_EQ(doc->objects[0].textColor, kDarkText);
    EXPECT_EQ(toolState.style(Tool::Callout).fillColor, 0xFFFDD835u);
    props->runStylesChoice(kQuickColourMenuId + 4);   // Blue
    EXPECT_EQ(doc->objects[0].textColor, 0xFFFFFFFFu);
    // Each quick colour is an undo step of its own.
    EXPECT_EQ(doc->undoStack.size(), 2u);
    EXPECT_EQ(static_cast<QAbstractButton*>(props->control(PropId::Fill))->text(), QStringLiteral("Fill"));

    // Saved under a name with "=", changed, then the saved style brings the blue back.
    ASSERT_TRUE(props->saveCurrentStyle(QStringLiteral("My=Blue")));
    QFile file(props->stylesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The name's "=" became a space, since in the file the first "=" separates the name from the
    // values. The second value is the blue fill.
    EXPECT_TRUE(file.readAll().contains("[Callout]\nMy Blue=FFFFFFFF|FF1E88E5|FFFFFFFF|"));
    // The fill has to differ from the saved style first, or loading the style would prove nothing.
    props->runStylesChoice(kQuickColourMenuId + 0);   // Red
    EXPECT_EQ(doc->objects[0].fillColor, 0xFFE53935u);
    props->runStylesChoice(kSavedStyleMenuId + 0);
    EXPECT_EQ(doc->objects[0].fillColor, 0xFF1E88E5u);
    EXPECT_EQ(doc->objects[0].textColor, 0xFFFFFFFFu);

    // Deleting it leaves the section empty; an entry that no longer exists does nothing.
    props->runStylesChoice(kDeleteStyleMenuId + 0);
    EXPECT_TRUE(loadStyles(props->stylesPath(), QStringLiteral("Callout")).value.empty());
    // The deleted style's menu number is used once more below; an unchanged undo count shows that
    // the choice had no effect.
    const size_t undo = doc->undoStack.size();
    props->runStylesChoice(kSavedStyleMenuId + 0);
    EXPECT_EQ(doc->undoStack.size(), undo);
}

TEST_F(Bars, CropAndCommandButtons)
{
    canvas->setTool(Tool::Crop);
    settle();
    // Choosing the tool isn't enough: the crop buttons appear once a crop rectangle is pending.
    EXPECT_FALSE(shown(PropId::ApplyCrop));
    doc->cropPending = true;
    doc->cropRect = QRectF(10, 10, 100, 80);
    // The pending crop was written straight into the document, so the bar has to be told before it
    // can show the buttons.
    notifyChanged(*doc, DocChange::Crop);
    settle();
    ASSERT_TRUE(shown(PropId::ApplyCrop));
    auto* cancel = control<QAbstractButton>(PropId::CancelCrop);
    click(cancel, cancel->rect().center());
    EXPECT_FALSE(doc->cropPending);
    settle();
    EXPECT_FALSE(shown(PropId::CancelCrop));

    // Cancelling cleared the pending crop, so a new one is needed to try the other button.
    doc->cropPending = true;
    doc->cropRect = QRectF(10, 10, 100, 80);
    notifyChanged(*doc, DocChange::Crop);
    settle();
    auto* apply = control<QAbstractButton>(PropId::ApplyCrop);
    click(apply, apply->rect().center());
    // The picture takes the size of the crop rectangle, 100 × 80 out of 600 × 400.
    EXPECT_EQ(doc->image->width(), 100);
    EXPECT_EQ(doc->image->height(), 80);

    for (auto [id, cmd] : {std::pair{PropId::Upload, Cmd::Upload}, {PropId::Search, Cmd::SearchImage},
                           {PropId::NewCapture, Cmd::NewCapture}}) {
        // Emptied each time so that the comparison also catches a button that sends more than its
        // one command.
        commands.clear();
        auto* b = control<QAbstractButton>(id);
        click(b, b->rect().center());
        EXPECT_EQ(commands, std::vector<Cmd>{cmd}) << propNumber(id);
    }
}

// The default family of the text tools is not installed here: the button names the family the
// text is drawn in (a real family, not an alias), and new objects store it. An object naming a
// family that does not exist keeps its name; only the button shows the real one.
TEST_F(Bars, FontButtonNamesTheFamilyTextIsDrawnIn)
{
    const QString builtIn = Obj{}.fontName;
    // With the default family installed no other one takes its place, and there would be nothing
    // to check.
    if (QFontDatabase::hasFamily(builtIn))
        GTEST_SKIP() << builtIn.toStdString() << " is installed";
    const QString drawnIn = UiFontFamilyName();
    EXPECT_TRUE(QFontDatabase::hasFamily(drawnIn)) << drawnIn.toStdString();
    // QFontInfo reports the font really in use, so an alias would come back under another name.
    EXPECT_EQ(QFontInfo(QFont(drawnIn)).family(), drawnIn);

    canvas->setTool(Tool::Text);
    settle();
    auto* font = control<QAbstractButton>(PropId::Font);
    ASSERT_TRUE(font && shown(PropId::Font));
    // The family and then the font size, the Text tool's 26 here and the selected object's 30
    // further down.
    EXPECT_EQ(font->text(), drawnIn + QStringLiteral(" 26"));
    for (Tool tool : {Tool::Text, Tool::Callout, Tool::Step})
        EXPECT_EQ(toolState.style(tool).fontName, drawnIn) << toolNumber(tool);

    Obj text = toolState.style(Tool::Text);
    text.kind = Kind::Text;
    text.text = QStringLiteral("hello");
    text.fontName = QStringLiteral("No Such Family 123");
    text.fontSize = 30;
    text.x1 = 10, text.y1 = 10, text.x2 = 200, text.y2 = 60;
    doc->objects.push_back(text);
    select({int32_t(doc->objects.size()) - 1});
    // The button changes to the object's size but still shows the family used in place of the
    // unknown one.
    EXPECT_EQ(font->text(), drawnIn + QStringLiteral(" 30"));
    EXPECT_EQ(doc->objects.back().fontName, QStringLiteral("No Such Family 123"));
}

TEST_F(Bars, HeightFollowsTheWidth)
{
    canvas->setTool(Tool::Callout);
    settle();
    EXPECT_EQ(props->barHeight(1500), 46);
    // A row is 46 high. The Callout controls fit into one row at 1500 and need three at 700, which
    // gives 138.
    EXPECT_EQ(props->barHeight(700), 3 * 46);
    int changes = 0;
    // Counts beside the fixture's own connection, which lays the widgets out again on the same
    // signal.
    QObject::connect(props, &OVProps::heightChanged, [&] { ++changes; });
    window->resize(700, 600);
    layout();
    settle();
    // At least one signal is required and not an exact count, since the new layout may pass
    // through more than one height.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(props->height(), props->barHeight(700));
    EXPECT_EQ(control<QAbstractButton>(PropId::Search)->text(), QStringLiteral("Search Google"));
    // At 559 the bar uses the short label for the search button, while at 700 it still has the
    // long one.
    window->resize(559, 600);
    layout();
    settle();
    EXPECT_EQ(control<QAbstractButton>(PropId::Search)->text(), QStringLiteral("Search"));
    EXPECT_EQ(props->control(PropId::Search)->width(), 66);
}

} // namespace

int main(int argc, char** argv) { return RunTestsWithPrivateHome(argc, argv); }
