// The canvas widget's wiring on a real display: mouse events reach the tools in the view's
// coordinates, keys reach the tools unless an edit control has the focus, the in-place edit
// commits on Esc, the wheel zooms, and a lost grab ends a drag. Behaviour itself is tested
// headless (tools_test, view_test).
#include "WaitFor.h"
#include "editor/canvas/Canvas.h"
#include "editor/undo/History.h"
#include "editor/window/EditorCommands.h"
#include "WaitFor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class CanvasWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc = newDocument(Raster(600, 400, 0xFF9E9E9E));
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        canvas = new OVCanvas(*doc, toolState, window.get());
        canvas->tools().host.commandForKey = commandForKey;   // as the editor window gives it
        layout->addWidget(canvas);
        window->resize(800, 600);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        canvas->setFocus();
        ASSERT_TRUE(waitFor([&] { return canvas->hasFocus(); }));
    }

    // Where image point p is, in the canvas's own (logical) coordinates.
    QPointF at(QPointF image) const { return canvas->view().toScreen(image) / canvas->devicePixelRatioF(); }

    void mouse(QEvent::Type type, QPointF image, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {})
    {
        const QPointF p = at(image);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, canvas->mapToGlobal(p), button, buttons, mods);
        QApplication::sendEvent(canvas, &e);
    }
    void drag(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 5; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * (i / 5.0), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // A key typed into whatever has the focus, through the application (and its filters).
    void type(int key, Qt::KeyboardModifiers mods = {}, const QString& text = {})
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : canvas;
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &up);
    }

    std::unique_ptr<Document> doc;
    ToolState toolState;
    std::unique_ptr<QWidget> window;
    OVCanvas* canvas = nullptr;
};

TEST_F(CanvasWiring, ToolKeyThenDragDrawsWhereThePointerIs)
{
    type(Qt::Key_U, {}, QStringLiteral("u"));
    ASSERT_EQ(toolState.tool, Tool::Shape);
    drag({100, 100}, {300, 250});
    ASSERT_EQ(doc->objects.size(), 1u);
    const Obj& o = doc->objects[0];
    EXPECT_NEAR(o.x1, 100, 1);
    EXPECT_NEAR(o.y2, 250, 1);
    // And it is on screen: the outline's red on its left edge (away from the handle in the middle).
    const QImage shot = canvas->grab().toImage();
    const QPointF edge = at({100, 130}) * canvas->devicePixelRatioF();
    bool red = false;
    for (int dx = -3; dx <= 3; ++dx) {
        const QColor c = shot.pixelColor(int(edge.x()) + dx, int(edge.y()));
        red |= c.red() > 180 && c.green() < 120;
    }
    EXPECT_TRUE(red);
    type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(doc->objects.empty());
}

TEST_F(CanvasWiring, LettersTypedInPlaceStayTextAndEscCommits)
{
    type(Qt::Key_T, {}, QStringLiteral("t"));
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton);
    ASSERT_TRUE(canvas->textEdit());
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == canvas->textEdit(); }));
    type(Qt::Key_V, {}, QStringLiteral("v"));
    type(Qt::Key_A, {}, QStringLiteral("a"));
    EXPECT_EQ(toolState.tool, Tool::Text) << "letters in the edit control are text, not tool keys";
    type(Qt::Key_Escape);
    EXPECT_FALSE(canvas->textEdit());
    ASSERT_EQ(doc->objects.size(), 1u);
    EXPECT_EQ(doc->objects[0].text, QStringLiteral("va"));
    EXPECT_TRUE(waitFor([&] { return canvas->hasFocus(); }));
    type(Qt::Key_V, {}, QStringLiteral("v"));
    EXPECT_EQ(toolState.tool, Tool::Move);
}

TEST_F(CanvasWiring, CtrlWheelZoomsAboutThePointer)
{
    const float before = canvas->view().zoom;
    const QPointF p = at({300, 200});
    QWheelEvent wheel(p, canvas->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_FLOAT_EQ(canvas->view().zoom, before * kWheelZoomFactor);
}

// The scroll bars appear while the zoomed image is larger than the canvas, moving one scrolls the
// view by as many pixels, the wheel moves them back, and they go when the image fits again.
TEST_F(CanvasWiring, ScrollBarsFollowAndMoveTheView)
{
    QScrollBar* h = nullptr;
    QScrollBar* v = nullptr;
    for (QScrollBar* bar : canvas->findChildren<QScrollBar*>())
        (bar->orientation() == Qt::Horizontal ? h : v) = bar;
    ASSERT_TRUE(h && v);
    EXPECT_FALSE(h->isVisible());   // the 600 × 400 image fits the 800 × 600 canvas
    EXPECT_FALSE(v->isVisible());

    for (int i = 0; i < 4; ++i)   // Ctrl++ three or four steps up: past the canvas both ways
        type(Qt::Key_Plus, Qt::ControlModifier, QStringLiteral("+"));
    ASSERT_GE(canvas->view().zoom * 400, canvas->view().clientSize().height());
    ASSERT_TRUE(waitFor([&] { return h->isVisible() && v->isVisible(); }));
    const double dpr = canvas->devicePixelRatioF();
    EXPECT_NEAR(h->value(), -canvas->view().offsetX / dpr, 1);

    h->setValue(h->maximum());
    v->setValue(v->minimum());
    EXPECT_NEAR(canvas->view().offsetX, -h->maximum() * dpr, dpr);
    EXPECT_NEAR(canvas->view().offsetY, -v->minimum() * dpr, dpr);
    // Scrolled to the end: the image's right edge is in view, near the canvas's right edge (the
    // view keeps a small margin around the image).
    const double right = canvas->view().toScreen(QPointF(600, 0)).x() / dpr;
    EXPECT_LE(right, canvas->width() + 1);
    EXPECT_GE(right, canvas->width() - v->width() - 64);

    // A plain wheel notch scrolls up: the bar follows the view.
    v->setValue(v->maximum());
    const QPointF p = at({300, 200});
    QWheelEvent wheel(p, canvas->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_LT(v->value(), v->maximum());
    EXPECT_NEAR(v->value(), -canvas->view().offsetY / dpr, 1);

    type(Qt::Key_0, Qt::ControlModifier, QStringLiteral("0"));   // fit to window
    EXPECT_TRUE(waitFor([&] { return !h->isVisible() && !v->isVisible(); }));

    // A picture larger than the canvas, fitted: it fits, and only its margin could still scroll,
    // which is no reason for a bar over the canvas.
    setImage(*doc, MakeRasterPtr(Raster(3000, 1000, 0xFF9E9E9E)));
    type(Qt::Key_0, Qt::ControlModifier, QStringLiteral("0"));
    ASSERT_LT(canvas->view().zoom, 1.0f);
    ASSERT_LT(canvas->view().horizontalRange().minimum, canvas->view().horizontalRange().maximum);
    EXPECT_TRUE(waitFor([&] { return !h->isVisible() && !v->isVisible(); }));
    while (canvas->view().zoom * 3000 <= canvas->view().clientSize().width())
        type(Qt::Key_Plus, Qt::ControlModifier, QStringLiteral("+"));
    EXPECT_TRUE(waitFor([&] { return h->isVisible(); })) << "past the canvas the bar is back";
}

TEST_F(CanvasWiring, LosingTheGrabEndsTheDrag)
{
    Obj box;
    box.x1 = 100; box.y1 = 100; box.x2 = 200; box.y2 = 200;
    doc->objects.push_back(box);
    type(Qt::Key_V, {}, QStringLiteral("v"));
    mouse(QEvent::MouseButtonPress, {150, 150}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {170, 160}, Qt::LeftButton);
    ASSERT_TRUE(canvas->tools().dragging());
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(canvas, &ungrab);
    EXPECT_FALSE(canvas->tools().dragging());
    EXPECT_NEAR(doc->objects[0].x1, 120, 1);
    EXPECT_EQ(doc->undoStack.size(), 1u);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
