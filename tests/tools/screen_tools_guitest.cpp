// The screen tools on a real X display, driven as a user would: the area is picked on the frozen
// screen with a key from XTest, recognition runs in the real helper, and the result window
// shows what was on screen.
#include "tools/ScreenTools.h"
#include "tools/TextResultWindow.h"

#include "platform/ScreenPlatform.h"
#include "platform/XTestClient.h"
#include "recognition/Ocr.h"
#include "recognition/QrRender.h"

#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include "PrivateHomeMain.h"

namespace {

// Puts a picture on the real display, queues a key press for the picker, runs the tool, then
// checks the result window, clipboard and notices. The key has to be queued before the tool is
// called, because the picker is already over when that call returns. A QR read has its window open
// by then, while grabbed text arrives later and is waited for. Results are found by scanning the
// visible top-level widgets, so a window left over from an earlier step would be counted as well.
QList<TextResultWindow*> ResultWindows()
{
    QList<TextResultWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<TextResultWindow*>(w); r && r->isVisible())
            out << r;
    return out;
}

bool OverlayShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("OVOverlay") && w->isVisible())
            return true;
    return false;
}

class ScreenToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(x.ok());
        platform = CreateScreenPlatform();
        // The context borrows a raw pointer while the fixture keeps ownership, so platform must
        // outlive every use of ctx.
        ctx.platform = platform.get();
        // Only the title is recorded, so the expected lists in the tests hold titles without their
        // texts.
        ctx.hooks.notify = [this](const QString& title, const QString&, const QString&) { notices << title; };
        SetDefaultOcrHelper(OcrHelper{QStringLiteral(ORV_BINARY_DIR "/orvello-app"), {QStringLiteral("/ocr")}, 60000, {}});
    }
    void TearDown() override
    {
        // The list is a separate copy, so deleting widgets does not disturb the loop.
        for (TextResultWindow* w : ResultWindows())
            delete w;
    }

    // Shows a picture in a window of its own at (80, 60) and waits until it is on screen.
    std::unique_ptr<QLabel> Show(const QImage& picture)
    {
        auto label = std::make_unique<QLabel>();
        label->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        label->setPixmap(QPixmap::fromImage(picture));
        label->setGeometry(80, 60, picture.width(), picture.height());
        label->show();
        // The native window handle is null until the widget has been created, hence the check
        // before isExposed().
        EXPECT_TRUE(WaitUntil([&] { return label->windowHandle() && label->windowHandle()->isExposed(); }));
        x.sync();
        // The caller must hold on to the label, as destroying it takes the picture off the screen.
        return label;
    }

    // Presses a key once the picker is on screen.
    void PressWhenPicking(uint32_t sym)
    {
        // A timer is used because the tool call does not return until picking ends; the ticks
        // arrive while it handles events.
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, sym] {
            // A key sent before the overlay is visible would miss the picker, so such ticks do
            // nothing and the next one looks again.
            if (!OverlayShown())
                return;
            x.fakeKey(sym, true);
            x.fakeKey(sym, false);
            x.sync();
            // The timer is still emitting its own signal here, so it must not be deleted directly.
            poll->deleteLater();
        });
        poll->start(20);
    }

    XTestClient x;
    std::unique_ptr<ScreenPlatform> platform;
    CaptureContext ctx;
    QStringList notices;
};

TEST_F(ScreenToolsTest, GrabTextShowsTheTextOfThePickedAreaAndCopyAllCopiesIt)
{
    QImage text(760, 160, QImage::Format_RGB32);
    text.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is converted for display.
        QPainter p(&text);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(22);
        p.setFont(f);
        p.drawText(30, 60, QStringLiteral("Grab this sentence from the screen"));
        p.drawText(30, 110, QStringLiteral("and the second line too"));
    }
    const auto shown = Show(text);

    PressWhenPicking(XK_f); // the whole monitor
    GrabText(ctx);
    ASSERT_TRUE(WaitUntil([] { return !ResultWindows().isEmpty(); }, 60000)) << notices.join(',').toStdString();
    TextResultWindow* w = ResultWindows().first();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Grabbed text — Orvello"));
    const QString got = w->editor()->toPlainText();
    // The whole monitor is recognised, so other text may surround the two lines.
    EXPECT_TRUE(got.contains(QStringLiteral("Grab this sentence from the screen\nand the second line too")))
        << got.toStdString();
    EXPECT_EQ(QApplication::clipboard()->text(), got);
    EXPECT_EQ(notices, QStringList{QStringLiteral("Text copied")});

    // The clipboard already holds the recognised text, so only a changed box shows that the button
    // copies the current content.
    w->editor()->setPlainText(QStringLiteral("changed by hand"));
    w->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("changed by hand"));
}

TEST_F(ScreenToolsTest, ReadQrFromScreenShowsTheLinkAndCancellingDoesNothing)
{
    const QString link = QStringLiteral("https://example.org/read-from-the-screen");
    const auto shown = Show(RenderQr(link, 4).toQImage());

    PressWhenPicking(XK_f);
    ReadQrFromScreen(ctx);
    ASSERT_EQ(ResultWindows().size(), 1);
    TextResultWindow* w = ResultWindows().first();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("QR code — Orvello"));
    EXPECT_EQ(w->editor()->toPlainText(), link);
    EXPECT_TRUE(w->linkButton()->isVisible());
    EXPECT_EQ(QApplication::clipboard()->text(), link);
    // Removed now so that the final check sees only windows opened by the cancelled calls.
    delete w;

    PressWhenPicking(XK_Escape);
    ReadQrFromScreen(ctx);
    PressWhenPicking(XK_Escape);
    GrabText(ctx);
    // Lets pending events run first, so a window or notice already queued would be caught.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ResultWindows().isEmpty());
    // Covers the successful read too: unlike grabbing text, it raises no notice.
    EXPECT_TRUE(notices.isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    return RunTestsWithPrivateHome(argc, argv);
}
