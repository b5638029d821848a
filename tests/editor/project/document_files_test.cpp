// Which files the editor opens how, the save dialog's filter rules, and writing a document with
// the grown-canvas question's three outcomes.
#include "common/ImageFiles.h"
#include "editor/project/DocumentFiles.h"
#include "editor/project/Project.h"
#include "editor/render/Render.h"
#include "gif/GifEncoder.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

void fill(Raster& r, uint32_t argb)
{
    std::fill(r.mutablePixels(), r.mutablePixels() + r.pixelCount(), argb);
}

// A 40 × 30 opaque grey picture with one horizontal line from x = 10 to the given x. The line is 2
// wide and has no shadow, so an end at 30 stays inside the picture and an end at 70 makes the
// painted area wider than it.
std::unique_ptr<Document> docWithLineTo(float x)
{
    Raster image(40, 30);
    fill(image, 0xFF808080);
    auto e = newDocument(image);
    Obj line;
    line.kind = Kind::Line;
    line.x1 = 10, line.y1 = 15, line.x2 = x, line.y2 = 15;
    line.width = 2;
    line.strokeColor = 0xFF0000FF;
    line.shadow = false;
    e->objects.push_back(line);
    return e;
}

TEST(DocumentFiles, OpenKinds)
{
    QTemporaryDir dir;
    Raster frame(4, 4);
    fill(frame, 0xFFFF0000);
    const QString still = dir.filePath(QStringLiteral("still.GIF")), moving = dir.filePath(QStringLiteral("moving.gif"));
    // The upper-case extension is deliberate: the still GIF must be recognised whatever the case
    // of its name.
    ASSERT_TRUE(SaveGif(still, {GifFrame{frame}}, {0}).ok());
    Raster other = frame;
    fill(other, 0xFF00FF00);
    ASSERT_TRUE(SaveGif(moving, {GifFrame{frame}, GifFrame{other}}, {10, 10}).ok());
    // The paths under /x are made-up names, so their kinds follow from the extension. The two GIFs
    // are real files, since one frame and two frames can't be told apart by name. A GIF that can't
    // be read, and a name without extension, fall back to Image.
    const struct {
        QString path;
        OpenKind kind;
    } cases[] = {
        {QStringLiteral("/x/clip.MP4"), OpenKind::Video},
        {QStringLiteral("/x/doc.ORVP"), OpenKind::Project},
        {QStringLiteral("/x/shot.png"), OpenKind::Image},
        {QStringLiteral("/x/missing.gif"), OpenKind::Image},
        {still, OpenKind::Image},
        {moving, OpenKind::AnimatedGif},
        {QStringLiteral("/x/no-extension"), OpenKind::Image},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyOpenPath(c.path), c.kind) << c.path.toStdString();
    // A plain Save over an animation would keep only the frame the editor shows.
    EXPECT_TRUE(canSaveInPlace(still));
    EXPECT_FALSE(canSaveInPlace(moving));
}

TEST(DocumentFiles, SaveDialogFilters)
{
    // Filter numbers count from 1. An extension without a filter of its own, such as webp, and an
    // empty path both select filter 1, which is PNG.
    const struct {
        const char* path;
        int index;
    } indices[] = {{"a.png", 1}, {"a.JPEG", 2}, {"a.jpg", 2}, {"a.gif", 3}, {"a.bmp", 4},
                   {"a.tiff", 5}, {"a.orvp", 6}, {"a.webp", 1}, {"", 1}};
    for (const auto& c : indices)
        EXPECT_EQ(saveFilterIndexFor(QString::fromUtf8(c.path)), c.index) << c.path;
    // The filter's extension is added just where the file name has none, so shot.png stays as it
    // is under the JPEG filter. The dot in d.dir belongs to the folder and doesn't count, and the
    // out-of-range filter 99 gives .png.
    EXPECT_EQ(withFilterExtension(QStringLiteral("/d/shot"), 2), QStringLiteral("/d/shot.jpg"));
    EXPECT_EQ(withFilterExtension(QStringLiteral("/d/shot"), 6), QStringLiteral("/d/shot.orvp"));
    EXPECT_EQ(withFilterExtension(QStringLiteral("/d/shot.png"), 2), QStringLiteral("/d/shot.png"));
    EXPECT_EQ(withFilterExtension(QStringLiteral("/d.dir/shot"), 99), QStringLiteral("/d.dir/shot.png"));
    EXPECT_TRUE(canSaveInPlace(QStringLiteral("/d/a.TIF")));
    EXPECT_FALSE(canSaveInPlace(QStringLiteral("/d/a.webp")));
    EXPECT_FALSE(canSaveInPlace(QString()));
}

TEST(DocumentFiles, GrownDocumentsAndTheQuestion)
{
    QTemporaryDir dir;
    auto inside = docWithLineTo(30);
    auto grown = docWithLineTo(70);   // reaches past the 40-pixel edge
    const QString jpg = dir.filePath(QStringLiteral("shot.jpg"));
    // An empty string means there is nothing to ask: either nothing reaches past the picture, or
    // the format can hold the transparent area.
    EXPECT_TRUE(grownFormatQuestion(*inside, jpg).isEmpty());
    EXPECT_TRUE(grownFormatQuestion(*grown, dir.filePath(QStringLiteral("shot.png"))).isEmpty());
    const QString q = grownFormatQuestion(*grown, jpg);
    EXPECT_TRUE(q.contains(QStringLiteral("which jpg files can't store")));
    EXPECT_TRUE(q.contains(pngPathFor(jpg)));

    // Yes: written as PNG beside it, with the transparent grown area.
    grown->dirty = true;
    // The result carries the path really written, here shot.png although shot.jpg was asked for.
    // The document must take over that path, or its next save would go to the wrong file.
    auto r = writeDocument(*grown, jpg, GrownAnswer::SavePng, 90);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value, dir.filePath(QStringLiteral("shot.png")));
    EXPECT_EQ(grown->filePath, r.value);
    EXPECT_FALSE(grown->dirty);
    auto png = LoadImageFile(r.value);
    ASSERT_TRUE(png.ok());
    EXPECT_GT(png.value.width(), 40);
    // The last column lies in the grown area, and row 2 is well away from the line at y = 15, so
    // the alpha there must be 0.
    EXPECT_EQ(png.value.pixel(png.value.width() - 1, 2) >> 24, 0u);

    // No: the chosen name, the grown area white.
    grown->dirty = true;
    r = writeDocument(*grown, jpg, GrownAnswer::FillWhite, 95);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value, jpg);
    auto white = LoadImageFile(jpg);
    ASSERT_TRUE(white.ok());
    const uint32_t p = white.value.pixel(white.value.width() - 1, 2);
    // JPEG is lossy, so the two channels are compared with a bound close to white and not with
    // 0xFF exactly.
    EXPECT_GE(p & 0xFF, 0xF0u);
    EXPECT_GE((p >> 8) & 0xFF, 0xF0u);

    // A project keeps the objects.
    r = writeDocument(*grown, dir.filePath(QStringLiteral("doc.orvp")), GrownAnswer::NotAsked, 90);
    ASSERT_TRUE(r.ok());
    auto project = readProject(r.value);
    ASSERT_TRUE(project.ok());
    // The line is still an object of its own after reading, not painted into the picture.
    EXPECT_EQ(project.value.objects.size(), 1u);
}

TEST(DocumentFiles, FailedWriteChangesNothing)
{
    auto e = docWithLineTo(30);
    e->filePath = QStringLiteral("/before.png");
    e->dirty = true;
    // One path for each way of writing, a flattened picture and a project; the folder is missing
    // for both.
    for (const char* path : {"/nonexistent-dir/x.png", "/nonexistent-dir/x.orvp"}) {
        auto r = writeDocument(*e, QString::fromUtf8(path), GrownAnswer::NotAsked, 90);
        EXPECT_FALSE(r.ok()) << path;
        EXPECT_FALSE(r.error.isEmpty());
        // A failed save must leave the path and the dirty flag alone. Otherwise the document would
        // pass for saved while nothing reached the disk.
        EXPECT_EQ(e->filePath, QStringLiteral("/before.png"));
        EXPECT_TRUE(e->dirty);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Fonts and text painting in Qt need the application object, so it comes before the renderer
    // is installed and the tests run.
    QGuiApplication app(argc, argv);
    installRenderer();
    InstallGifFileWriter();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
