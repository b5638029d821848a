// The Edit, Image, Insert, Effects and Share commands against a small host around a real document
// and canvas: the prompts, colour picker, file dialogs and message boxes are answered by the test,
// and text recognition runs in a stand-in helper process that hands back a prepared result (or the
// real recognition helper on a rendered picture).
#include "editor/window/CommandHost.h"

#include "common/ImageFiles.h"
#include "common/TempFiles.h"
#include "common/dialogs/DialogOverrides.h"
#include "editor/canvas/Canvas.h"
#include "editor/effects/Effects.h"
#include "editor/model/Geometry.h"
#include "editor/redact/Redact.h"
#include "editor/render/BlurEffects.h"
#include "editor/render/Render.h"
#include "editor/window/EditorCommands.h"
#include "recognition/QrRender.h"
#include "settings/Settings.h"
#include "tools/TextResultWindow.h"
#include "WaitFor.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QRegion>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>
#include <sys/types.h>
#include <functional>
#include <map>
#include <memory>

namespace {

// The window around the commands: a real document and canvas, everything else recorded.
class TestHost : public CommandHost {
public:
    // The canvas is built on the document and on toolState and is a child of the window, so the
    // window deletes it. canvas_ is a plain pointer that dangles once window_ is reset. A path
    // given here becomes the document's file path; an empty one stands for a document not saved
    // yet.
    explicit TestHost(const Raster& image, const QString& filePath = {})
        : doc_(newDocument(image, filePath)), window_(std::make_unique<QWidget>())
    {
        canvas_ = new OVCanvas(*doc_, toolState, window_.get());
        // The canvas gets its size before fitToWindow, because the fit is worked out from the
        // widget's size and no window system lays this widget out.
        canvas_->resize(900, 700);
        canvas_->fitToWindow();
    }
    // Deletes the widget tree, canvas included, while the document and the tool state it refers to
    // still exist.
    ~TestHost() override { window_.reset(); }

    Document& document() override { return *doc_; }
    OVCanvas& canvas() override { return *canvas_; }
    // Returns null after closeWindow.
    QWidget* window() override { return window_.get(); }
    void showMessage(const QString& text) override { messages << text; }
    // A command started by another command takes the same route as one dispatched by a test.
    void runCommand(Cmd id) override { dispatch(id); }
    void refreshAll() override { ++refreshes; }
    // Without a saveAs callback the answer is false, the same as a Save As dialog the user
    // cancelled.
    bool saveDocumentAs() override { return saveAs ? saveAs() : false; }
    void notAvailable(const QString& feature) override { unavailable << feature; }

    // Through the window's own router and command table.
    bool dispatch(Cmd id) { return routeEditorCommand(*this, id); }
    // Closing the window (the document outlives it here).
    void closeWindow() { window_.reset(); }
    // A running recognition is found by its object name among the window's descendants. With the
    // window gone this is false, so waitForRecognition has nothing to wait for after closeWindow.
    bool recognising() const
    {
        return window_ && window_->findChild<QObject*>(QStringLiteral("orvello-recognition"));
    }
    bool waitForRecognition() { return waitFor([this] { return !recognising(); }); }

    // Declared before window_, so it is destroyed after the canvas that works with it.
    ToolState toolState;   // the window's tools, which the canvas works with
    QStringList messages;
    QStringList unavailable;
    int refreshes = 0;
    std::function<bool()> saveAs;

private:
    std::unique_ptr<Document> doc_;
    std::unique_ptr<QWidget> window_;
    OVCanvas* canvas_ = nullptr;
};

struct Box {
    BoxIcon icon;
    QString text;
};

// What the user answers: prompt fields by label (a prompt titled in `cancel` is cancelled), the
// colour picked (none: dismissed), the file chosen. Everything asked and shown is recorded.
struct User {
    // A field whose label has no entry here keeps the default the prompt offered, so a test names
    // just the fields it wants to change.
    std::map<QString, QString> fields;
    QStringList cancel;
    std::optional<uint32_t> colour;
    // Empty means the file dialog was cancelled.
    QString openPath;
    QStringList prompts;                       // titles
    std::map<QString, QString> offered;        // label → the default the prompt offered
    std::vector<Box> boxes;

    // The callbacks capture this object, so a User has to stay in place and outlive every dialog a
    // command may open. The overrides are global: a second User replaces the first one's answers,
    // and the destruction of either clears them for both. Tests that need a fresh User per case
    // therefore create it inside the loop.
    User()
    {
        DialogOverrides o;
        o.prompt = [this](const QString& title, std::vector<PromptField>& f, const QString&) {
            prompts << title;
            for (PromptField& field : f) {
                // The default is recorded before the answer overwrites it, so offered shows what
                // the command proposed and not what the test typed.
                offered[field.label] = field.value;
                if (auto it = fields.find(field.label); it != fields.end())
                    field.value = it->second;
            }
            // The fields have been filled in by now even for a cancelled prompt, as when a user
            // types and then presses Cancel. A command that used the values without checking the
            // result would show up in the tests.
            return !cancel.contains(title);
        };
        o.pickColor = [this](uint32_t& argb, bool) {
            // With no colour set, argb stays untouched and the picker reports that it was
            // dismissed.
            if (colour)
                argb = *colour;
            return colour.has_value();
        };
        o.openPath = [this](const FileFilters&) { return openPath; };
        o.messageBox = [this](BoxIcon icon, const QString& title, const QString& text) {
            // Each message box a command shows is checked for its title here, so the tests compare
            // just icon and text.
            EXPECT_EQ(title, QStringLiteral("Orvello"));
            boxes.push_back({icon, text});
        };
        SetDialogOverrides(std::move(o));
    }
    ~User() { SetDialogOverrides({}); }
    // Gives an empty string when no box was shown, so a comparison fails cleanly where back() on
    // an empty vector would be undefined.
    QString lastBox() const { return boxes.empty() ? QString() : boxes.back().text; }
};

Obj arrow(float x1, float y1, float x2, float y2)
{
    Obj o;
    o.kind = Kind::Arrow;
    o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;
    // The resize test computes its expected line widths from this 6.
    o.width = 6;
    return o;
}

Obj textObj(QRectF r, float fontSize)
{
    Obj o;
    o.kind = Kind::Text;
    o.text = QStringLiteral("note");
    o.x1 = float(r.left()), o.y1 = float(r.top()), o.x2 = float(r.right()), o.y2 = float(r.bottom());
    o.fontSize = fontSize;
    return o;
}

// A picture whose pixels tell where they came from.
Raster gradient(int w, int h)
{
    // Red and green repeat every 256 pixels, and blue helps to tell such places apart: (10, 3) and
    // (266, 3) share red 10 and green 3, but have blue 30 and 798 % 251 = 45. A crop or shift that
    // is off by a few pixels thus shows up in a single compared pixel.
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.setPixel(x, y, 0xFF000000u | uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8 | uint32_t((x * y) % 251));
    return r;
}

// ---- Recognition stand-ins ----

// A helper that answers every request with `result` (written to a file the helper copies).
class CannedRecognition {
public:
    // Replaces the process-wide default helper, so it has to be constructed before the command
    // that starts recognition. The result file lives in dir_ and is read when the helper runs, not
    // here.
    explicit CannedRecognition(const OcrResult& result)
    {
        const QString path = dir_.filePath(QStringLiteral("result.bin"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(EncodeOcrResult(result));
        f.close();
        // sh -c SCRIPT RESULT IN OUT: $0 is the prepared result, $2 the file to answer in.
        SetDefaultOcrHelper(OcrHelper{QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), QStringLiteral("cat \"$0\" > \"$2\""), path},
                                      60000, {}});
    }
    // dir_ and the prepared result are deleted right after this. A test has to wait for its
    // recognition first, or the helper may find no file to copy.
    ~CannedRecognition() { SetDefaultOcrHelper(OcrHelper{}); }

private:
    QTemporaryDir dir_;
};

OcrWord word(const char* text, float x, float y, float w, float h)
{
    return OcrWord{QString::fromUtf8(text), x, y, w, h};
}

// Builds a successful result. The text of each line is its words joined with single spaces, so
// tests give the words and leave the line text empty. An empty list is a success that read
// nothing, which is different from a failed recognition.
OcrResult recognised(QList<OcrLine> lines)
{
    OcrResult r;
    r.success = true;
    r.lines = std::move(lines);
    for (OcrLine& l : r.lines) {
        QStringList words;
        for (const OcrWord& w : l.words)
            words << w.text;
        l.text = words.join(QLatin1Char(' '));
    }
    return r;
}

// A result window that was closed but not yet deleted is hidden and is not listed.
QList<TextResultWindow*> textWindows()
{
    QList<TextResultWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<TextResultWindow*>(w); t && !t->testAttribute(Qt::WA_WState_Hidden))
            out << t;
    return out;
}

void closeTextWindows()
{
    // textWindows returns its own list, so deleting the windows does not disturb the loop.
    for (TextResultWindow* w : textWindows())
        delete w;
}

class MenuCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The object drawer is shared by the whole process. It is installed by the first test that
        // runs and kept for the later ones.
        if (!objectDrawer())
            installRenderer();
    }
    void TearDown() override { closeTextWindows(); }
};

// ---- Image ----

TEST_F(MenuCommands, CropToSelectionCropsTheSelectionElseThePendingCropElseAsks)
{
    User user;
    TestHost h(gradient(300, 200));
    h.document().objects.push_back(arrow(100, 100, 150, 120));

    // Neither: the one message of the image operations.
    EXPECT_TRUE(h.dispatch(Cmd::CropToSelection));
    EXPECT_EQ(user.lastBox(), QStringLiteral("Make a selection first with the Selection or Magic Wand tool."));
    EXPECT_EQ(h.document().image->width(), 300);

    // An image selection crops to its bounding box; objects stay on their pixels.
    setImageSelection(h.document(), rectangleMask({300, 200}, QRectF(40, 30, 100, 50)));
    // Read before the crop: the pixel at (40, 30) has to become (0, 0).
    const uint32_t corner = h.document().image->pixel(40, 30);
    EXPECT_TRUE(h.dispatch(Cmd::CropToSelection));
    ASSERT_EQ(h.document().image->width(), 100);
    EXPECT_EQ(h.document().image->height(), 50);
    EXPECT_EQ(h.document().image->pixel(0, 0), corner);
    // The crop moves the origin to (40, 30), so the arrow's start (100, 100) becomes (60, 70) and
    // still points at the same pixel.
    EXPECT_EQ(h.document().objects[0].x1, 60);
    EXPECT_EQ(h.document().objects[0].y1, 70);
    EXPECT_FALSE(h.document().hasImageSelection);
    EXPECT_EQ(h.canvas().view().imageSize(), QSize(100, 50));

    // A pending crop is applied instead.
    h.document().cropPending = true;
    // In coordinates of the picture already cropped to 100 × 50. The selection was cleared by the
    // previous crop, so the command gets as far as the pending one.
    h.document().cropRect = QRectF(10, 10, 20, 30);
    EXPECT_TRUE(h.dispatch(Cmd::CropToSelection));
    EXPECT_EQ(h.document().image->width(), 20);
    EXPECT_EQ(h.document().image->height(), 30);
    // The single box is the one from the first dispatch; neither crop showed a message.
    EXPECT_EQ(user.boxes.size(), 1u);
}

TEST_F(MenuCommands, ResizeImageWithAndWithoutProportions)
{
    struct Case {
        const char* what;
        QString width, height, keep;
        bool cancel;
        QSize expect;           // the current size when nothing should happen
    };
    // With proportions kept, the field that differs from the current size decides. Width 400 with
    // the height left at 600 gives 600 × 400 / 800 = 300; height 150 with the width left at 800
    // gives 800 × 150 / 600 = 200. An entry that is not a number or is too large leaves the
    // picture alone, as Cancel does.
    const Case cases[] = {
        {"width, proportions kept", "400", "600", "1", false, {400, 300}},
        {"height, proportions kept", "800", "150", "1", false, {200, 150}},
        {"width only", "400", "600", "0", false, {400, 600}},
        {"both, free", "1000", "100", "0", false, {1000, 100}},
        {"unchanged", "800", "600", "1", false, {800, 600}},
        {"not a number", "wide", "600", "1", false, {800, 600}},
        {"too large", "30001", "600", "0", false, {800, 600}},
        {"cancelled", "400", "600", "1", true, {800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        User user;
        user.fields = {{"Width (px)", c.width}, {"Height (px)", c.height}, {"Keep proportions", c.keep}};
        if (c.cancel)
            user.cancel << QStringLiteral("Resize image");
        TestHost h(Raster(800, 600, 0xFF336699));
        h.document().objects = {arrow(100, 100, 300, 200), textObj(QRectF(400, 300, 200, 40), 20)};
        EXPECT_TRUE(h.dispatch(Cmd::Resize));
        EXPECT_EQ(user.prompts, QStringList{QStringLiteral("Resize image")});
        EXPECT_EQ(user.offered["Width (px)"], QStringLiteral("800"));
        EXPECT_EQ(user.offered["Keep proportions"], QStringLiteral("1"));
        const Document& d = h.document();
        EXPECT_EQ(QSize(d.image->width(), d.image->height()), c.expect);
        const bool changed = c.expect != QSize(800, 600);
        // A real change is exactly one undo step; a refused, cancelled or pointless resize leaves
        // no step behind.
        EXPECT_EQ(d.undoStack.size(), changed ? 1u : 0u);
        if (!changed)
            continue;
        // Positions scale on each axis separately, but a line width or font size is a single
        // number and takes the geometric mean g. For 1000 × 100, sx = 1.25 and sy = 1/6, so g is
        // about 0.456: the arrow's width 6 becomes about 2.74 and the font size 20 about 9.13.
        const double sx = c.expect.width() / 800.0, sy = c.expect.height() / 600.0, g = std::sqrt(sx * sy);
        EXPECT_NEAR(d.objects[0].x2, 300 * sx, 1e-3);
        EXPECT_NEAR(d.objects[0].y2, 200 * sy, 1e-3);
        EXPECT_NEAR(d.objects[0].width, 6 * g, 1e-4);
        EXPECT_NEAR(d.objects[1].fontSize, 20 * g, 1e-4);
        EXPECT_EQ(h.canvas().view().imageSize(), c.expect);
    }
}

TEST_F(MenuCommands, CanvasSizePlacesTheImageByItsAnchor)
{
    struct Case {
        const char* anchor;
        QString width, height;
        QPoint at;    // where the old (0, 0) lands
    };
    // Centring splits the difference evenly: (1000 − 800) / 2 = 100 and (800 − 600) / 2 = 100. A
    // smaller canvas gives negative offsets by the same sum, (600 − 800) / 2 = −100, so pixels and
    // objects move up and left.
    const Case cases[] = {
        {"0", "1000", "800", {100, 100}},  // Center
        {"1", "1000", "800", {0, 0}},      // Top-left
        {"2", "1000", "800", {100, 0}},    // Top
        {"3", "1000", "800", {0, 100}},    // Left
        {"0", "600", "400", {-100, -100}}, // smaller: cut on every side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.anchor) + " " + c.width.toStdString());
        User user;
        user.fields = {{"Width (px)", c.width}, {"Height (px)", c.height}, {"Anchor", c.anchor}};
        TestHost h(gradient(800, 600));
        // A copy of the pixels, because the command replaces the document's picture.
        const Raster before = *h.document().image;
        h.document().objects = {arrow(200, 200, 300, 250)};
        EXPECT_TRUE(h.dispatch(Cmd::CanvasSize));
        EXPECT_EQ(user.offered["Anchor"], QStringLiteral("0"));
        const Document& d = h.document();
        ASSERT_EQ(d.image->width(), c.width.toInt());
        ASSERT_EQ(d.image->height(), c.height.toInt());
        EXPECT_EQ(d.objects[0].x1, 200 + c.at.x());
        EXPECT_EQ(d.objects[0].y1, 200 + c.at.y());
        // With the offset −100 it lands on (200, 150), with +100 on (400, 350).
        const QPoint probe(300, 250);   // inside the old image and the new one in every case
        EXPECT_EQ(d.image->pixel(probe.x() + c.at.x(), probe.y() + c.at.y()), before.pixel(probe.x(), probe.y()));
        // New space on the left exists only where the old picture moved right, so the anchors that
        // keep x at 0 are not checked here.
        if (c.at.x() > 0) {
            EXPECT_EQ(d.image->pixel(0, d.image->height() / 2) >> 24, 0u) << "new space is transparent";
        }
    }
    // The same size changes nothing and records nothing.
    User user;
    // Anchor has no entry, so the offered default, centre, is accepted.
    user.fields = {{"Width (px)", "800"}, {"Height (px)", "600"}};
    TestHost h(gradient(800, 600));
    EXPECT_TRUE(h.dispatch(Cmd::CanvasSize));
    EXPECT_TRUE(h.document().undoStack.empty());
}

TEST_F(MenuCommands, RotateMovesObjectsWithThePixelsAndTurnsBack)
{
    User user;
    TestHost h(gradient(300, 200));
    h.document().objects = {arrow(10, 20, 110, 60), textObj(QRectF(150, 100, 80, 30), 18)};
    // Picture and objects are copied, as the commands below change the document in place and the
    // end state is compared with these.
    const Raster start = *h.document().image;
    const std::vector<Obj> objects = h.document().objects;

    EXPECT_TRUE(h.dispatch(Cmd::RotateRight)); // Rotate right: (x, y) → (H − y, x)
    const Document& d = h.document();
    ASSERT_EQ(d.image->width(), 200);
    ASSERT_EQ(d.image->height(), 300);
    // Pixels are counted by index and objects by coordinate, hence the difference of one: pixel
    // (10, 20) goes to 200 − 1 − 20 = 179, while the arrow's start at y = 20 goes to x = 200 − 20
    // = 180.
    EXPECT_EQ(d.image->pixel(200 - 1 - 20, 10), start.pixel(10, 20));
    EXPECT_EQ(d.objects[0].x1, 200 - 20);
    EXPECT_EQ(d.objects[0].y1, 10);
    const QRectF text = bounds(d.objects[1]);
    // The box spans x 150 to 230 and y 100 to 130. Turned right, x runs from 200 − 130 = 70 to 100
    // and y from 150 to 230, so width and height swap to 30 × 80.
    EXPECT_EQ(text, QRectF(200 - 130, 150, 30, 80)) << "a text box stays upright, its box turned";

    EXPECT_TRUE(h.dispatch(Cmd::RotateLeft));
    EXPECT_EQ(*d.image, start);
    ASSERT_EQ(d.objects.size(), objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(bounds(d.objects[i]), bounds(objects[i])) << i;
    // Each rotation is a step of its own; turning back does not take the first step off the stack.
    EXPECT_EQ(d.undoStack.size(), 2u);

    // Flip vertical twice is the identity too.
    EXPECT_TRUE(h.dispatch(Cmd::FlipVertical));
    EXPECT_TRUE(h.dispatch(Cmd::FlipVertical));
    EXPECT_EQ(*d.image, start);
}

TEST_F(MenuCommands, TrimExpandAndCanvasColour)
{
    User user;
    // A white frame 10 pixels wide around a half-transparent middle of 80 × 60. The frame is what
    // the trim removes; the transparency is needed for the canvas colour further down.
    Raster framed(100, 80, 0xFFFFFFFF);
    for (int y = 10; y < 70; ++y)
        for (int x = 10; x < 90; ++x)
            framed.setPixel(x, y, 0x80102030);
    TestHost h(framed);
    h.document().objects = {arrow(50, 50, 150, 60)};   // reaches past the right edge

    EXPECT_TRUE(h.dispatch(Cmd::AutoTrim));
    // Ten pixels go on each side, so the arrow now runs from x = 40 to x = 140, still past the
    // right edge at 80.
    EXPECT_EQ(h.document().image->width(), 80);
    EXPECT_EQ(h.document().image->height(), 60);
    EXPECT_EQ(h.document().objects[0].x1, 40);

    EXPECT_TRUE(h.dispatch(Cmd::ExpandCanvas));
    // The arrow ends at x = 140 and its drawn outline reaches a little further, so the canvas has
    // to be wider than 140. The growth is on the right, which is why the start of the arrow stays
    // at 40.
    EXPECT_GT(h.document().image->width(), 80 + 60);
    EXPECT_EQ(h.document().objects[0].x1, 40);

    // Dismissing the picker changes nothing; a colour makes every pixel opaque over it.
    const size_t undos = h.document().undoStack.size();
    // user.colour is still unset here, so the picker reports a dismissal.
    EXPECT_TRUE(h.dispatch(Cmd::CanvasColour));
    EXPECT_EQ(h.document().undoStack.size(), undos);
    user.colour = 0xFF00FF00;
    EXPECT_TRUE(h.dispatch(Cmd::CanvasColour));
    const Raster& img = *h.document().image;
    // The top right corner lies in the space the expansion added, which was empty and so takes the
    // plain colour. The pixel at (5, 5) comes from the half-transparent middle and has to end up
    // opaque.
    EXPECT_EQ(img.pixel(img.width() - 1, 0), 0xFF00FF00u);
    EXPECT_EQ(img.pixel(5, 5) >> 24, 0xFFu);
}

// ---- Effects ----

TEST_F(MenuCommands, EffectsChangeThePictureAndOneUndoRestoresIt)
{
    struct Case {
        Cmd id;
        QSize grows;      // added to the size
        QPoint moves;     // objects' offset
    };
    const int shadow = 15, half = 7;   // 800 × 600: s = 15, h = 7, o = 5
    // The border of 12 adds 24 on each axis and moves objects by 12. The shadow adds 15 + 7 + 5 =
    // 27 and moves them by 7, the room needed left and above. The caption adds its 30 rows below,
    // so nothing moves. The other entries with zeros work inside the existing size.
    const Case cases[] = {
        {Cmd::Border, {2 * 12, 2 * 12}, {12, 12}},
        {Cmd::DropShadow, {shadow + half + 5, shadow + half + 5}, {half, half}},
        {Cmd::TornBottom, {0, 0}, {0, 0}},
        {Cmd::SawtoothAll, {0, 0}, {0, 0}},
        {Cmd::RoundedCorners, {0, 0}, {0, 0}},
        {Cmd::InvertColours, {0, 0}, {0, 0}},
        {Cmd::Caption, {0, 30}, {0, 0}},
        {Cmd::Beautify, {20 + 20, 20 + 20}, {20, 20}},   // no shadow: the padding on each side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(commandNumber(c.id));
        User user;
        // One set of answers serves all cases; labels that a command does not ask for are ignored.
        user.fields = {{"Border width (px)", "12"}, {"Padding (px)", "20"}, {"Corner radius (px)", "0"},
                       {"Drop shadow", "0"}, {"Caption text", "Shot"}};
        user.colour = 0xFF123456;
        TestHost h(gradient(800, 600));
        h.document().objects = {arrow(100, 100, 200, 150)};
        const RasterPtr before = h.document().image;
        EXPECT_TRUE(h.dispatch(c.id));
        const Document& d = h.document();
        EXPECT_EQ(d.image->width(), 800 + c.grows.width());
        EXPECT_EQ(d.image->height(), 600 + c.grows.height());
        // This compares pixels, and it is the check that shows the effects which keep the size did
        // anything at all.
        EXPECT_NE(*d.image, *before);
        EXPECT_EQ(d.objects[0].x1, 100 + c.moves.x());
        EXPECT_EQ(d.objects[0].y1, 100 + c.moves.y());
        EXPECT_EQ(h.canvas().view().imageSize(), QSize(d.image->width(), d.image->height()));

        EXPECT_TRUE(h.dispatch(Cmd::Undo));
        // Compares the pointers, not the pixels: undo has to put back the very picture that was
        // held before, with no redrawing.
        EXPECT_EQ(d.image, before);
        EXPECT_EQ(d.objects[0].x1, 100);
        EXPECT_EQ(h.canvas().view().imageSize(), QSize(800, 600));
    }
}

TEST_F(MenuCommands, EffectPromptsOfferTheirDefaultsAndCancelChangesNothing)
{
    User user;
    user.cancel << QStringLiteral("Border") << QStringLiteral("Beautify") << QStringLiteral("Capture info")
                << QStringLiteral("Watermark");
    TestHost h(gradient(800, 600));
    // The title goes into the text that the capture info prompt offers.
    h.document().captureTitle = QStringLiteral("Report");
    for (Cmd id : {Cmd::Border, Cmd::Beautify, Cmd::Caption, Cmd::Watermark})
        EXPECT_TRUE(h.dispatch(id));
    EXPECT_EQ(user.prompts, (QStringList{QStringLiteral("Border"), QStringLiteral("Beautify"),
                                         QStringLiteral("Capture info"), QStringLiteral("Watermark")}));
    EXPECT_EQ(user.offered["Border width (px)"], QStringLiteral("8"));
    EXPECT_EQ(user.offered["Background"], QStringLiteral("1"));
    // The short side is 600, so 60 is offered.
    EXPECT_EQ(user.offered["Padding (px)"], QStringLiteral("60"));   // a tenth of the short side
    EXPECT_EQ(user.offered["Corner radius (px)"], QStringLiteral("14"));
    EXPECT_EQ(user.offered["Drop shadow"], QStringLiteral("1"));
    // Only the fixed beginning is compared, so the test does not depend on the rest of the offered
    // text.
    EXPECT_TRUE(user.offered["Caption text"].startsWith(QStringLiteral("Report  •  20")));
    EXPECT_EQ(user.offered["Watermark text"], QStringLiteral("© Confidential"));
    EXPECT_TRUE(h.document().undoStack.empty());

    // A border needs its colour too: a dismissed picker is a cancel.
    user.cancel.clear();
    // The prompt is accepted this time with its default width. No colour is set, so the cancel
    // comes from the picker.
    EXPECT_TRUE(h.dispatch(Cmd::Border));
    EXPECT_TRUE(h.document().undoStack.empty());

    // The watermark is an ordinary selected text object.
    EXPECT_TRUE(h.dispatch(Cmd::Watermark));
    ASSERT_EQ(h.document().objects.size(), 1u);
    EXPECT_EQ(h.document().objects[0].kind, Kind::Text);
    EXPECT_EQ(h.document().objects[0].text, QStringLiteral("© Confidential"));
    // The new object is selected by its index in objects.
    EXPECT_EQ(h.document().selection, std::vector<int32_t>{0});
}

TEST_F(MenuCommands, CommandsThatCommitAnOpenTextEditDoSoFirst)
{
    User user;
    user.fields = {{"Border width (px)", "4"}, {"Padding (px)", "4"}};
    user.colour = 0xFF000000;
    for (Cmd id : {Cmd::Border, Cmd::Grayscale, Cmd::SmartRedact, Cmd::Beautify}) {
        SCOPED_TRACE(commandNumber(id));
        TestHost h(Raster(200, 100, 0xFFFFFFFF));
        h.document().objects = {textObj(QRectF(10, 10, 120, 40), 16)};
        // Opens the editor on object 0. The text set below lives in the editor alone; the object
        // keeps "note" until the edit is committed, which makes the commit visible.
        ASSERT_TRUE(h.canvas().tools().beginTextEdit(0));
        ASSERT_TRUE(h.canvas().textEdit());
        h.canvas().textEdit()->setPlainText(QStringLiteral("typed"));
        // Smart Redact starts recognition, so a helper that finds nothing has to be in place
        // before the dispatch. The other commands do not need it.
        CannedRecognition ocr(recognised({}));
        EXPECT_TRUE(h.dispatch(id));
        // Checks both directions against commitsOpenEdit: a command it lists must close the
        // editor, and any other command in the loop must leave it open.
        EXPECT_EQ(!h.canvas().tools().editing(), commitsOpenEdit(id));
        if (commitsOpenEdit(id)) {
            EXPECT_EQ(h.document().objects[0].text, QStringLiteral("typed"));
        }
        ASSERT_TRUE(h.waitForRecognition());
    }
}

// ---- Insert ----

TEST_F(MenuCommands, InsertQrCodeAndImageFromFile)
{
    User user;
    TestHost h(Raster(600, 400, 0xFFFFFFFF));
    // Starts from a tool other than Move, so that the switch to Move after the insertion can be
    // seen.
    h.toolState.tool = Tool::Arrow;

    user.fields = {{"Text or link", "hello"}};
    EXPECT_TRUE(h.dispatch(Cmd::InsertQr));
    EXPECT_EQ(user.offered["Text or link"], QStringLiteral("https://"));
    ASSERT_EQ(h.document().objects.size(), 1u);
    // A reference into the objects vector. It must not be used after the next insertion, which may
    // move the vector's storage.
    const Obj& qr = h.document().objects[0];
    EXPECT_EQ(qr.kind, Kind::Image);
    ASSERT_TRUE(qr.image);
    // A version-1 symbol has 21 modules a side, plus a quiet zone of 4 on both sides: 29 modules ×
    // 8 pixels = 232.
    EXPECT_EQ(qr.image->width(), (21 + 8) * 8) << "a version-1 symbol, modules of 8 pixels";
    QString read;
    EXPECT_TRUE(ReadQrFromRaster(*qr.image, &read));
    EXPECT_EQ(read, QStringLiteral("hello"));
    EXPECT_EQ(h.document().selection, std::vector<int32_t>{0});
    EXPECT_EQ(h.toolState.tool, Tool::Move);

    // More than any version holds: the warning, nothing added.
    user.fields = {{"Text or link", QString(3000, QLatin1Char('x')) + QStringLiteral("é")}};
    EXPECT_TRUE(h.dispatch(Cmd::InsertQr));
    ASSERT_FALSE(user.boxes.empty());
    EXPECT_EQ(user.boxes.back().icon, BoxIcon::Warning);
    EXPECT_EQ(user.lastBox(), QStringLiteral("That text is too long for a QR code."));
    EXPECT_EQ(h.document().objects.size(), 1u);
    // An empty text does nothing.
    user.fields = {{"Text or link", ""}};
    EXPECT_TRUE(h.dispatch(Cmd::InsertQr));
    EXPECT_EQ(h.document().objects.size(), 1u);

    // A picture from a file; a damaged file says so.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(SaveImageFile(png, gradient(50, 40), 90).ok());
    user.openPath = png;
    EXPECT_TRUE(h.dispatch(Cmd::InsertImage));
    ASSERT_EQ(h.document().objects.size(), 2u);
    EXPECT_EQ(*h.document().objects[1].image, gradient(50, 40));
    // The picture is placed at its own size, one document unit to a pixel.
    EXPECT_EQ(bounds(h.document().objects[1]).size(), QSizeF(50, 40));

    const QString bad = dir.filePath(QStringLiteral("bad.png"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A correct PNG signature followed by junk, so the file looks like a PNG and fails in
    // decoding.
    f.write("\x89PNG\r\n\x1a\n not really");
    f.close();
    user.openPath = bad;
    EXPECT_TRUE(h.dispatch(Cmd::InsertImage));
    EXPECT_EQ(user.boxes.back().icon, BoxIcon::Error);
    EXPECT_TRUE(user.lastBox().startsWith(QStringLiteral("Couldn't open ") + bad + QStringLiteral(": ")))
        << "and why: " << user.lastBox().toStdString();
    EXPECT_EQ(h.document().objects.size(), 2u);

    // A picture the document's pictures leave no room for: refused with the reason, nothing added.
    {
        const QString large = dir.filePath(QStringLiteral("large.png"));
        ASSERT_TRUE(SaveImageFile(large, Raster(3000, 3000, 0xFF3366AA), 90).ok());
        // The objects are added to the vector directly, without a command, so no undo step is
        // made. The copy has to be put back afterwards or the undo checks at the end would not
        // match the history.
        const std::vector<Obj> before = h.document().objects;
        Obj held;
        held.kind = Kind::Image;
        held.image = MakeRasterPtr(Raster(3000, 3000, 0xFF112233));
        held.x1 = 0, held.y1 = 0, held.x2 = 10, held.y2 = 10;
        // Seven times 9 Mpx is 63, and the small pictures already inserted stay under the
        // remaining one. The file's own 9 Mpx would bring the total to about 72. The seven objects
        // share one raster, yet each counts.
        for (int i = 0; i < 7; ++i)   // 63 Mpx of the 64 (a project stores each one)
            h.document().objects.push_back(held);
        user.openPath = large;
        EXPECT_TRUE(h.dispatch(Cmd::InsertImage));
        EXPECT_EQ(user.boxes.back().icon, BoxIcon::Warning);
        EXPECT_TRUE(user.lastBox().contains(QStringLiteral("64 megapixels"))) << user.lastBox().toStdString();
        EXPECT_EQ(h.document().objects.size(), before.size() + 7);
        h.document().objects = before;
    }

    // Cancelling the dialog does nothing; one undo takes each insertion back.
    user.openPath.clear();
    EXPECT_TRUE(h.dispatch(Cmd::InsertImage));
    // Two undos have to be enough, one for the QR code and one for the picture. A step recorded by
    // a refused, empty or cancelled insertion would leave an object behind.
    EXPECT_TRUE(h.dispatch(Cmd::Undo));
    EXPECT_TRUE(h.dispatch(Cmd::Undo));
    EXPECT_TRUE(h.document().objects.empty());
}

// ---- Grab text, read QR ----

TEST_F(MenuCommands, GrabTextRunsBesideTheWindowAndShowsTheText)
{
    User user;
    TestHost h(Raster(300, 100, 0xFFFFFFFF));
    // The first member, the line's text, is left empty and filled in by recognised.
    CannedRecognition ocr(recognised({OcrLine{{}, {word("Hello", 5, 5, 40, 12), word("world", 50, 5, 40, 12)}},
                                      OcrLine{{}, {word("again", 5, 25, 40, 12)}}}));
    EXPECT_TRUE(h.dispatch(Cmd::GrabText));
    // The command returns at once; the helper's answer comes through the event loop, and until
    // then the wait cursor and the status text show.
    EXPECT_TRUE(h.recognising());
    EXPECT_EQ(h.messages.value(0), QStringLiteral("Reading text…"));
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A second request meanwhile is refused, not queued.
    EXPECT_TRUE(h.dispatch(Cmd::GrabText));
    EXPECT_EQ(h.messages.last(), QStringLiteral("Text recognition is already running."));

    ASSERT_TRUE(h.waitForRecognition());
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    // Words are joined with spaces and lines with a line break.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello world\nagain"));
    EXPECT_EQ(h.messages.last(), QStringLiteral("Text copied to the clipboard"));
    // The status text is cleared by showing an empty message, which comes before the final one
    // about the clipboard.
    EXPECT_TRUE(h.messages.contains(QString())) << "the reading message is cleared";
    const auto windows = textWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("Grabbed text — Orvello"));
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(MenuCommands, GrabTextReportsNothingFoundAndFailures)
{
    struct Case {
        const char* what;
        std::optional<OcrResult> result;   // none: the helper crashes
        BoxIcon icon;
        QString text;
    };
    // Only the message is set, so the command has nothing but this text to show the user.
    OcrResult failed;
    failed.message = QStringLiteral("Text recognition needs the Tesseract English data (package tesseract-ocr-eng).");
    const Case cases[] = {
        {"nothing read", recognised({}), BoxIcon::Information, QStringLiteral("No text was found.")},
        {"engine failed", failed, BoxIcon::Warning, failed.message},
        {"helper crashed", std::nullopt, BoxIcon::Warning, QStringLiteral("Text recognition crashed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        User user;
        TestHost h(Raster(200, 80, 0xFFFFFFFF));
        // Held in an optional so that the helper's result file lives through the whole case, and
        // so that the crash case can go without one.
        std::optional<CannedRecognition> canned;
        if (c.result)
            canned.emplace(*c.result);
        else
            SetDefaultOcrHelper(OcrHelper{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")},
                                          60000, {}});
        // A marker: a failed or empty recognition must leave the clipboard as the user had it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        EXPECT_TRUE(h.dispatch(Cmd::GrabText));
        ASSERT_TRUE(h.waitForRecognition());
        // The crash case has no CannedRecognition to restore the default helper, so it is reset
        // here for all cases, after the recognition has ended.
        SetDefaultOcrHelper(OcrHelper{});
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].icon, c.icon);
        // Only the beginning is compared, because the message may go on with details.
        EXPECT_TRUE(user.boxes[0].text.startsWith(c.text)) << user.boxes[0].text.toStdString();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        EXPECT_TRUE(textWindows().isEmpty());
        EXPECT_FALSE(QGuiApplication::overrideCursor());
    }
}

TEST_F(MenuCommands, ClosingTheWindowStopsItsRecognition)
{
    User user;
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // The helper notes its process id and then takes far longer than the test.
    SetDefaultOcrHelper(OcrHelper{QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 60"), pidFile},
                                  120000, {}});
    TestHost h(Raster(200, 80, 0xFFFFFFFF));
    EXPECT_TRUE(h.dispatch(Cmd::SmartRedact));
    // Waits for content and not just for the file, because the shell creates the file before echo
    // writes to it.
    ASSERT_TRUE(waitFor([&] { return QFile(pidFile).size() > 0; }));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(f.readAll().trimmed().toLongLong());
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only tests whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);

    h.closeWindow();
    SetDefaultOcrHelper(OcrHelper{});
    // A killed child that was not yet waited for still counts as existing, so this holds only if
    // closing the window both ends the helper and collects it before returning.
    EXPECT_NE(::kill(pid, 0), 0) << "the helper is gone with the window";
    EXPECT_FALSE(QGuiApplication::overrideCursor());
    // Gives anything still queued the chance to run, so that a late answer touching the document
    // or showing a box would be caught by the checks below.
    QApplication::processEvents();
    EXPECT_TRUE(h.document().objects.empty());
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(MenuCommands, ReadQrCodeFromTheSelectionOrTheWholePicture)
{
    User user;
    Raster page(500, 400, 0xFFFFFFFF);
    const Raster code = RenderQr(QStringLiteral("https://example.org/x"), 4);
    QPainter p;
    // The code is painted into a QImage copy of the page. The painter has to be ended before the
    // image is turned back into a Raster.
    QImage img = page.toQImage();
    p.begin(&img);
    p.drawImage(300, 200, code.toQImage());
    p.end();
    TestHost h(Raster::fromQImage(img));

    EXPECT_TRUE(h.dispatch(Cmd::ReadQr));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.org/x"));
    auto windows = textWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("QR code — Orvello"));
    // Closes the first result, as the check at the end expects no result window at all.
    closeTextWindows();

    // A selection that leaves the code out finds nothing.
    setImageSelection(h.document(), rectangleMask({500, 400}, QRectF(0, 0, 200, 150)));
    EXPECT_TRUE(h.dispatch(Cmd::ReadQr));
    EXPECT_EQ(user.lastBox(),
              QStringLiteral("No QR code was found. Try selecting just the code with the Selection tool first."));
    EXPECT_TRUE(textWindows().isEmpty());
}

// ---- Smart Redact, Redact text ----

TEST_F(MenuCommands, SmartRedactCoversWhatTheDetectorsFindAsOneUndoStep)
{
    User user;
    TestHost h(Raster(400, 200, 0xFFFFFFFF));
    h.document().objects = {arrow(0, 0, 10, 10)};
    h.toolState.tool = Tool::Arrow;
    // The new objects take their look from the Blur tool's style, although the active tool is
    // Arrow.
    h.toolState.style(Tool::Blur).blurMode = 2; // solid boxes
    // The first line holds an address, the second a phone number split over three words with
    // slightly different tops, and the third a number that must not be taken for a secret.
    CannedRecognition ocr(recognised({
        OcrLine{{}, {word("Mail", 10, 20, 30, 12), word("jane@example.com", 50, 20, 120, 12), word("now", 180, 20, 25, 12)}},
        OcrLine{{}, {word("+1", 10, 50, 15, 12), word("(555)", 30, 50, 35, 12), word("123-4567", 70, 50.5f, 60, 12)}},
        OcrLine{{}, {word("Build", 10, 80, 40, 12), word("12345", 60, 80, 40, 12)}},
    }));
    EXPECT_TRUE(h.dispatch(Cmd::SmartRedact));
    ASSERT_TRUE(h.waitForRecognition());
    const Document& d = h.document();
    ASSERT_EQ(d.objects.size(), 3u);
    const Obj& mail = d.objects[1];
    EXPECT_EQ(mail.kind, Kind::Blur);
    EXPECT_EQ(mail.blurMode, 2);
    // The word runs from x 50 to 170 and y 20 to 32. The box adds 7 pixels left and right and 3
    // above and below: 43 to 177 and 17 to 35.
    EXPECT_EQ(QRectF(QPointF(mail.x1, mail.y1), QPointF(mail.x2, mail.y2)), QRectF(43, 17, 134, 18));
    const Obj& phone = d.objects[2];
    // One box covers all three words: together they run from x 10 to 130 and y 50 to 62.5, and the
    // box from 2 to 138 and 47 to 65.
    EXPECT_EQ(QRectF(QPointF(phone.x1, phone.y1), QPointF(phone.x2, phone.y2)), QRectF(2, 47, 136, 18));
    // Index 0 is the arrow that was there before; the new objects alone are selected.
    EXPECT_EQ(d.selection, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(h.toolState.tool, Tool::Move);
    EXPECT_EQ(h.messages.last(), RedactedStatusText(2));
    EXPECT_TRUE(user.boxes.empty());

    EXPECT_TRUE(h.dispatch(Cmd::Undo));
    EXPECT_EQ(d.objects.size(), 1u);
}

TEST_F(MenuCommands, RedactTextRemembersTheEntryAndSaysWhenNothingMatches)
{
    User user;
    TestHost h(Raster(400, 200, 0xFFFFFFFF));
    CannedRecognition ocr(recognised({
        OcrLine{{}, {word("(Jane", 10, 20, 40, 12), word("Doe)", 55, 20, 35, 12), word("topsecret", 100, 20, 70, 12)}},
    }));
    // The comma separates two texts to look for. A match inside a word covers the whole word, so
    // "secret" hides "topsecret", and "Jane Doe" is found across two words with the brackets
    // around them.
    user.fields = {{"Text to hide", "secret, Jane Doe"}};
    EXPECT_TRUE(h.dispatch(Cmd::RedactText));
    // Expects nothing remembered yet, so a test that enters a text here earlier in the same
    // process would break this check.
    EXPECT_EQ(user.offered["Text to hide"], QString());
    ASSERT_TRUE(h.waitForRecognition());
    ASSERT_EQ(h.document().objects.size(), 2u);
    // The objects follow the order of the entry, not the place in the picture: "topsecret" starts
    // at 100 and its box at 100 − 7 = 93, while "(Jane Doe)" stands to its left and runs from 10 −
    // 7 = 3 to 90 + 7 = 97.
    EXPECT_EQ(h.document().objects[0].x1, 93);    // "topsecret"
    EXPECT_EQ(h.document().objects[1].x1, 3);     // "(Jane Doe)"
    EXPECT_EQ(h.document().objects[1].x2, 97);

    // The entry is offered again; a text that appears nowhere changes nothing.
    user.fields = {{"Text to hide", "nowhere"}};
    EXPECT_TRUE(h.dispatch(Cmd::RedactText));
    EXPECT_EQ(user.offered["Text to hide"], QStringLiteral("secret, Jane Doe"));
    ASSERT_TRUE(h.waitForRecognition());
    EXPECT_EQ(user.lastBox(), NothingToRedactText(RedactTextDescription(QStringLiteral("nowhere"))));
    EXPECT_EQ(h.document().objects.size(), 2u);
    // Only the first run made a step; the search without a match recorded none.
    EXPECT_EQ(h.document().undoStack.size(), 1u);

    // Cancel and an empty entry do not start recognition.
    user.cancel << QStringLiteral("Redact text");
    EXPECT_TRUE(h.dispatch(Cmd::RedactText));
    EXPECT_FALSE(h.recognising());
    user.cancel.clear();
    user.fields = {{"Text to hide", ""}};
    EXPECT_TRUE(h.dispatch(Cmd::RedactText));
    EXPECT_FALSE(h.recognising());
}

TEST_F(MenuCommands, RedactionsFoundOnAPictureThatChangedMeanwhileAreNotApplied)
{
    User user;
    TestHost h(Raster(400, 200, 0xFFFFFFFF));
    CannedRecognition ocr(recognised({OcrLine{{}, {word("jane@example.com", 50, 20, 120, 12)}}}));
    EXPECT_TRUE(h.dispatch(Cmd::SmartRedact));
    ASSERT_TRUE(h.recognising());
    // No events are processed between the two dispatches, so the rotation is sure to come before
    // the answer. The picture is then 200 × 400, and a box found on the 400 × 200 one would cover
    // the wrong place.
    EXPECT_TRUE(h.dispatch(Cmd::RotateLeft));   // before the answer can be delivered
    ASSERT_TRUE(h.waitForRecognition());
    EXPECT_TRUE(h.document().objects.empty());
    // The user is told once that nothing was covered, instead of the result being dropped in
    // silence.
    ASSERT_EQ(user.boxes.size(), 1u);
}

// The real helper on a rendered line: the e-mail address is covered and nothing else.
TEST_F(MenuCommands, SmartRedactFindsAnEmailInARenderedPicture)
{
    if (!QFile::exists(TessdataFolder() + QStringLiteral("/eng.traineddata")))
        GTEST_SKIP() << "no English recognition data";
    User user;
    QImage img(640, 60, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setPixelSize(20);
    const QString before = QStringLiteral("Please write to ");
    const QString mail = QStringLiteral("jane.doe@example.com");
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(20, 38, before + mail + QStringLiteral(" today"));
    p.end();
    // Measured with the font used for drawing, so the address's left and right edges are known
    // without any recognition.
    const QFontMetricsF fm(font);
    const double mailLeft = 20 + fm.horizontalAdvance(before), mailRight = mailLeft + fm.horizontalAdvance(mail);

    // The path of the real helper comes from the build as a macro. The helper is reset before the
    // assertions below, so a failure there does not leave it installed for later tests.
    SetDefaultOcrHelper(OcrHelper{QStringLiteral(OCR_HELPER_TOOL), {}, 120000, {}});
    TestHost h(Raster::fromQImage(img));
    EXPECT_TRUE(h.dispatch(Cmd::SmartRedact));
    ASSERT_TRUE(h.waitForRecognition());
    SetDefaultOcrHelper(OcrHelper{});
    ASSERT_EQ(h.document().objects.size(), 1u) << user.lastBox().toStdString();
    const Obj& o = h.document().objects[0];
    // Covered with a margin of 0.6 × the line height (about 20 pixels here) on either side.
    EXPECT_NEAR(o.x1, mailLeft - 12, 6);
    EXPECT_NEAR(o.x2, mailRight + 12, 6);
    // The baseline is at 38 and the font is 20 pixels high. The box has to start above the tall
    // letters and reach below the baseline, where the tail of the "j" and the "p" hang.
    EXPECT_LT(o.y1, 26);
    EXPECT_GT(o.y2, 40);
}

// Text drawn as a screenshot shows it, each line a label and a secret value. The real helper reads
// it, Smart Redact covers the values, and every pixel the values' glyphs touch (found by drawing
// the values alone at the same places) lies inside an area a new object hides, as the renderer
// takes it: no edge of a glyph stays readable beside, above or below a box. The engine's word
// boxes leave out the left end of the "4" in Nimbus Sans and the hook of the "J" in DejaVu Serif.
TEST_F(MenuCommands, SmartRedactCoversWholeGlyphsOfRenderedText)
{
    if (!QFile::exists(TessdataFolder() + QStringLiteral("/eng.traineddata")))
        GTEST_SKIP() << "no English recognition data";
    struct Labelled {
        const char* label;
        const char* value;
    };
    const Labelled lines[] = {
        {"Card:", "4111 1111 1111 1111"},
        {"Mail:", "jeppy.quigg@example.org"},
        {"Phone:", "+1 (555) 123-4567"},
        {"Key:", "Jq9yTg4pZ7gQ2jy8Wp3Lgj"},
    };
    const QRgb background = qRgb(0xFF, 0xFF, 0xFF);
    SetDefaultOcrHelper(OcrHelper{QStringLiteral(OCR_HELPER_TOOL), {}, 120000, {}});
    // Qt substitutes another font where a family is not installed, so on such a system the round
    // checks the substitute.
    for (const char* family : {"DejaVu Sans", "DejaVu Serif", "Nimbus Sans"}) {
        User user;
        QFont font(QString::fromLatin1(family));
        font.setPixelSize(22);
        // Rows are 44 pixels apart: four lines give a height of 206 with baselines at 40, 84, 128
        // and 172.
        QImage shot(720, 30 + 44 * int(std::size(lines)), QImage::Format_ARGB32);
        QImage valuesOnly(shot.size(), QImage::Format_ARGB32);
        shot.fill(background);
        valuesOnly.fill(background);
        {
            // The painters live in their own block, so both have finished before the images are
            // read.
            QPainter p(&shot), v(&valuesOnly);
            for (QPainter* q : {&p, &v}) {
                q->setFont(font);
                q->setPen(QColor(0x20, 0x20, 0x20));
            }
            const QFontMetricsF metrics(font);
            for (int i = 0; i < int(std::size(lines)); ++i) {
                const int baseline = 40 + 44 * i;
                const QString label = QString::fromLatin1(lines[i].label) + QLatin1Char(' ');
                p.drawText(QPointF(16, baseline), label);
                // The value starts where the label with its space ends. It is drawn at this same
                // point in both images, so a glyph pixel in valuesOnly has the same coordinates in
                // the picture the helper reads.
                const QPointF at(16 + metrics.horizontalAdvance(label), baseline);
                for (QPainter* q : {&p, &v})
                    q->drawText(at, QString::fromLatin1(lines[i].value));
            }
        }
        TestHost h(Raster::fromQImage(shot));
        EXPECT_TRUE(h.dispatch(Cmd::SmartRedact));
        ASSERT_TRUE(h.waitForRecognition());
        const Document& d = h.document();
        // One object per line: the labels stay uncovered and no value is split over several boxes.
        EXPECT_EQ(d.objects.size(), std::size(lines)) << family << ": " << user.lastBox().toStdString();
        QRegion covered;
        for (const Obj& o : d.objects)
            covered += blurAreaOf(o, shot.width(), shot.height());
        int left = 0;
        QString where;
        // Any pixel that differs from the background counts, the faint smoothed edges included.
        // left is raised last in the condition, so it counts every uncovered glyph pixel, while
        // only the first eight are written into the message.
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (valuesOnly.pixel(x, y) != background && !covered.contains(QPoint(x, y)) && left++ < 8)
                    where += QStringLiteral(" (%1,%2)").arg(x).arg(y);
        EXPECT_EQ(left, 0) << family << ": glyph pixels left uncovered at" << where.toStdString();
    }
    SetDefaultOcrHelper(OcrHelper{});
}

// ---- Share ----

class DesktopFolderTest : public MenuCommands {
protected:
    // Points HOME at a temporary folder, so that the commands write to a Desktop that belongs to
    // the test. The old value has to be read before it is overwritten.
    void SetUp() override
    {
        MenuCommands::SetUp();
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so it has to be put back for the tests
        // that follow.
        qputenv("HOME", oldHome_);
        MenuCommands::TearDown();
    }
    QString desktop() const { return home_.filePath(QStringLiteral("Desktop")); }
    QTemporaryDir home_;
    QByteArray oldHome_;
};

TEST_F(DesktopFolderTest, SaveCopyToDesktopNamesTheCopyAfterTheDocument)
{
    struct Case {
        QString filePath;
        QString name;    // empty: made from the pattern
        const char* format;
    };
    // The last extension alone is replaced, in either letter case: "a.b.jpg" keeps its inner dot.
    // JPEG stays JPEG, while the project and WebP names become PNG. Without a path the pattern is
    // used: "Shot {title}" with the title "Board" gives "Shot Board.png".
    const Case cases[] = {
        {QStringLiteral("/shots/plan.orvp"), QStringLiteral("plan.png"), "png"},
        {QStringLiteral("/shots/Plan.ORVP"), QStringLiteral("Plan.png"), "png"},
        {QStringLiteral("/shots/a.b.jpg"), QStringLiteral("a.b.jpg"), "jpeg"},
        {QStringLiteral("/shots/odd.webp"), QStringLiteral("odd.png"), "png"},
        {QString(), QString(), "png"},
    };
    // The settings are shared by the process; the default pattern is put back after the loop.
    TheSettings().Pattern = QStringLiteral("Shot {title}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filePath.toStdString());
        User user;
        TestHost h(Raster(120, 80, 0xFF204080), c.filePath);
        h.document().captureTitle = QStringLiteral("Board");
        // Ends at x = 140 on a picture 120 wide, so a saved copy wider than 120 proves that the
        // objects were drawn and the picture grown.
        h.document().objects = {arrow(100, 40, 140, 40)};   // grows the picture to the right
        EXPECT_TRUE(h.dispatch(Cmd::SaveCopyToDesktop));
        const QString name = c.name.isEmpty() ? QStringLiteral("Shot Board.png") : c.name;
        EXPECT_EQ(h.messages.last(), QStringLiteral("Saved to Desktop: ") + name);
        const Result<Raster> saved = LoadImageFile(QDir(desktop()).filePath(name));
        ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
        EXPECT_GT(saved.value.width(), 120) << "the flattened picture, grown to fit";
        QFile f(QDir(desktop()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The first bytes show the real format, whatever the file name says.
        const QByteArray head = f.read(4);
        EXPECT_EQ(head.startsWith("\x89PNG"), std::string(c.format) == "png");
        EXPECT_TRUE(user.boxes.empty());
        EXPECT_FALSE(h.document().dirty) << "a copy leaves the document as it was";
    }
    TheSettings().Pattern = Settings().Pattern;
    // An existing file of that name is replaced, and nothing else is left in the folder.
    TestHost h(Raster(10, 10, 0xFFFF0000), QStringLiteral("/x/plan.orvp"));
    EXPECT_TRUE(h.dispatch(Cmd::SaveCopyToDesktop));
    // The width tells the copies apart: the earlier plan.png was over 120 wide, this one is 10.
    EXPECT_EQ(LoadImageFile(QDir(desktop()).filePath(QStringLiteral("plan.png"))).value.width(), 10);
    // The five files are plan.png, Plan.png, a.b.jpg, odd.png and "Shot Board.png", which needs a
    // file system that tells letter case apart. Hidden files are listed too, so a leftover
    // temporary file would be counted.
    EXPECT_EQ(QDir(desktop()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST_F(DesktopFolderTest, SaveCopyToDesktopReportsAFolderItCannotWrite)
{
    User user;
    // A file in the folder's place makes the write fail for any user, where missing permissions
    // would not stop an administrator.
    QFile blocker(desktop());   // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TestHost h(Raster(10, 10, 0xFFFF0000), QStringLiteral("/x/plan.png"));
    EXPECT_TRUE(h.dispatch(Cmd::SaveCopyToDesktop));
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].icon, BoxIcon::Error);
    EXPECT_TRUE(user.boxes[0].text.contains(QStringLiteral("plan.png")));
    EXPECT_FALSE(h.messages.contains(QStringLiteral("Saved to Desktop: plan.png")));
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by its name, which is why the class needs Q_OBJECT and the
    // moc file included at the end.
    void open(const QUrl& url) { opened << url; }
};

TEST_F(MenuCommands, OpenWithWritesTheFlattenedPictureAndShowInFolderSavesFirst)
{
    User user;
    UrlCatcher catcher;
    // The handler is registered for the whole process and refers to a local object, so it has to
    // be unset before the test ends.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    TestHost h(Raster(60, 40, 0xFF00AA00), QStringLiteral("/shots/plan.orvp"));
    h.document().objects = {arrow(10, 10, 50, 30)};

    // No portal on this (absent) bus: the default handler gets the private PNG.
    EXPECT_TRUE(h.dispatch(Cmd::OpenWith));
    ASSERT_TRUE(waitFor([&] { return !catcher.opened.isEmpty(); }));
    const QString shared = catcher.opened.first().toLocalFile();
    EXPECT_EQ(FileNameOf(shared), QStringLiteral("plan.png"));
    EXPECT_TRUE(shared.startsWith(PrivateTempFolder().value));
    const Result<Raster> picture = LoadImageFile(shared);
    ASSERT_TRUE(picture.ok());
    // The arrow lies inside the picture, so the size is the same and the difference is in the
    // pixels.
    EXPECT_NE(picture.value, *h.document().image) << "the annotations are burnt in";
    // The shared file is in the private temporary folder, which no QTemporaryDir of this test
    // cleans up.
    QFile::remove(shared);

    // Show file in folder: an unsaved document is saved first; cancelling that stops the command.
    catcher.opened.clear();
    TestHost fresh(Raster(60, 40, 0xFF00AA00));
    int asked = 0;
    fresh.saveAs = [&] { ++asked; return false; };
    EXPECT_TRUE(fresh.dispatch(Cmd::ShowInFolder));
    EXPECT_EQ(asked, 1);
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("a.png"));
    // A successful Save As has to set the document's path as well, because the folder to show is
    // taken from it.
    fresh.saveAs = [&] {
        ++asked;
        fresh.document().filePath = saved;
        return SaveImageFile(saved, *fresh.document().image, 90).ok();
    };
    EXPECT_TRUE(fresh.dispatch(Cmd::ShowInFolder));
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(waitFor([&] { return !catcher.opened.isEmpty(); }));
    // The folder is opened, not the file.
    EXPECT_EQ(catcher.opened.first(), QUrl::fromLocalFile(dir.path()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(MenuCommands, FeaturesOfOtherPartsSayTheyAreNotAvailable)
{
    User user;
    TestHost h(Raster(60, 40, 0xFF00AA00));
    const Cmd ids[] = {Cmd::Pin, Cmd::SearchImage, Cmd::Upload, Cmd::UploadSettings, Cmd::Email, Cmd::Print};
    for (Cmd id : ids)
        EXPECT_TRUE(h.dispatch(id)) << commandNumber(id);
    // Each command has to report itself once, with a name the user can read, and leave the
    // document alone.
    ASSERT_EQ(h.unavailable.size(), int(std::size(ids)));
    for (const QString& name : h.unavailable)
        EXPECT_FALSE(name.isEmpty());
    EXPECT_TRUE(h.document().undoStack.empty());
    EXPECT_TRUE(user.boxes.empty());
}

// Every item of these five menus reaches a handler, on a document with objects and an image
// selection, with every prompt cancelled.
TEST_F(MenuCommands, EveryItemOfTheseMenusIsHandled)
{
    User user;
    // Every prompt title these menus can raise belongs in this list; one that is missing would be
    // accepted with its defaults. Colour pickers and file dialogs need no entry, since an unset
    // colour and an empty path already count as dismissed.
    user.cancel << QStringLiteral("Resize image") << QStringLiteral("Canvas size") << QStringLiteral("Insert QR code")
                << QStringLiteral("Beautify") << QStringLiteral("Border") << QStringLiteral("Capture info")
                << QStringLiteral("Watermark") << QStringLiteral("Redact text");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTemporaryDir home;
    // Save copy to Desktop is among these commands and must not write to the real home folder.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    CannedRecognition ocr(recognised({}));
    TestHost h(gradient(120, 90));
    h.document().objects = {arrow(10, 10, 60, 40), textObj(QRectF(20, 50, 60, 20), 12)};
    for (const MenuSpec& menu : editorMenus()) {
        const QString title = QString::fromUtf8(menu.title);
        if (title == QLatin1String("&File") || title == QLatin1String("&View") || title == QLatin1String("&Help"))
            continue;
        std::vector<Cmd> ids;
        for (const MenuEntry& e : menu.entries) {
            // An entry carries either one command of its own or a list of them in ids; both kinds
            // are collected.
            if (e.kind == MenuEntry::Item)
                ids.push_back(e.id);
            ids.insert(ids.end(), e.ids.begin(), e.ids.end());
        }
        for (Cmd id : ids) {
            SCOPED_TRACE(commandNumber(id));
            // Set again before each command, as an earlier one may have used up the selection or
            // changed the size. The mask is made for the size the picture has now.
            setImageSelection(h.document(), rectangleMask({h.document().image->width(), h.document().image->height()},
                                                          QRectF(5, 5, 30, 30)));
            EXPECT_TRUE(h.dispatch(id));
            // Finished before the next command starts, or a second recognition would be refused as
            // already running.
            ASSERT_TRUE(h.waitForRecognition());
            closeTextWindows();
            // The commands run one after another on the same document, so each works on what the
            // previous ones left; a picture must remain for the next.
            ASSERT_TRUE(h.document().image && !h.document().image->isEmpty());
        }
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QFile::remove(PrivateTempFolder().value + QStringLiteral("/Orvello image.png"));
    qputenv("HOME", oldHome);
}

} // namespace

int main(int argc, char** argv)
{
    // No session bus: the desktop's services are the test's own stand-ins.
    qunsetenv("XDG_CONFIG_HOME");
    // Set before QApplication exists, so Qt finds no session bus from the start. With
    // XDG_CONFIG_HOME unset, Qt looks for the desktop folder's settings below HOME, which the
    // folder tests redirect.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvello-test-bus");
    // QApplication takes its own arguments out of argv before GoogleTest reads the rest, and it
    // has to outlive the tests, which use widgets, the clipboard and the event loop.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "menu_commands_test.moc"
