/*
 * Decides how a path is opened, which format a save uses, and writes the document out.
 * saveFilterIndexFor and withFilterExtension translate between file extensions and 1-based
 * positions in the saveFormats table. Before a save, grownFormatQuestion gives the question to put
 * to the user, if there is one; writeDocument then takes the answer and writes a project or a
 * flattened picture. Extensions are handled with their leading dot throughout.
 */
#include "editor/project/DocumentFiles.h"

#include "common/ImageFiles.h"
#include "editor/project/Project.h"

#include <QFileInfo>
#include <QImageReader>

OpenKind classifyOpenPath(const QString& path)
{
    const QString ext = ExtensionOf(path);
    if (ext == QLatin1String(".mp4"))
        return OpenKind::Video;
    if (isProjectPath(path))
        return OpenKind::Project;
    // Only a regular file is looked into: a pipe named *.gif would keep the reader waiting.
    if (ext == QLatin1String(".gif") && QFileInfo(path).isFile()) {
        QImageReader reader(path, "gif");
        if (reader.canRead() && reader.imageCount() > 1)
            return OpenKind::AnimatedGif;
    }
    // Everything else counts as an image, including unknown extensions and GIFs that hold one
    // frame or cannot be read.
    return OpenKind::Image;
}

const std::vector<SaveFormat>& saveFormats()
{
    // The order matters: filter indexes are positions in this list plus one, and the first entry
    // is the fallback for both lookups below.
    static const std::vector<SaveFormat> formats{
        {"PNG image", ".png"},
        {"JPEG image", ".jpg"},
        {"GIF image", ".gif"},
        {"BMP image", ".bmp"},
        {"TIFF image", ".tif"},
        {"Orvello project - keeps objects editable", ".orvp"},
    };
    return formats;
}

int saveFilterIndexFor(const QString& path)
{
    QString ext = ExtensionOf(path);
    // The table holds one spelling per format. Without this mapping "photo.jpeg" would miss its
    // entry and get 1 (PNG) instead of 2.
    if (ext == QLatin1String(".jpeg"))
        ext = QStringLiteral(".jpg");
    if (ext == QLatin1String(".tiff"))
        ext = QStringLiteral(".tif");
    const auto& formats = saveFormats();
    for (size_t i = 0; i < formats.size(); ++i)
        if (ext == QLatin1String(formats[i].extension))
            return int(i) + 1;
    return 1;
}

QString withFilterExtension(const QString& path, int filterIndex)
{
    // An extension already typed wins, even when it differs from the chosen filter.
    if (!ExtensionOf(path).isEmpty())
        return path;
    const auto& formats = saveFormats();
    // Index 3 picks formats[2], ".gif"; 0, negative or too large an index picks PNG. The test for
    // >= 1 comes before the cast, which would turn a negative number into a huge one.
    const size_t i = filterIndex >= 1 && size_t(filterIndex) <= formats.size() ? size_t(filterIndex - 1) : 0;
    return path + QLatin1String(formats[i].extension);
}

bool canSaveInPlace(const QString& filePath)
{
    static const char* const known[] = {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tif", ".orvp"};
    const QString ext = ExtensionOf(filePath);
    for (const char* k : known)
        if (ext == QLatin1String(k))
            // The editor holds one frame of an animation: writing it back would throw the other
            // frames away, so the file is kept and "Save" asks for a name.
            return classifyOpenPath(filePath) != OpenKind::AnimatedGif;
    return false;
}

namespace {
bool lacksTransparency(const QString& ext)
{
    return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg") || ext == QLatin1String(".bmp");
}
} // namespace

QString pngPathFor(const QString& path)
{
    const QString ext = ExtensionOf(path);
    // The extension includes its dot, so "photo.jpg" loses 4 of its 9 characters and becomes
    // "photo.png".
    return (ext.isEmpty() ? path : path.left(path.size() - ext.size())) + QStringLiteral(".png");
}

QString grownFormatQuestion(const Document& e, const QString& path)
{
    const QString ext = ExtensionOf(path);
    // An empty result means there is nothing to ask and the save can go ahead.
    if (!lacksTransparency(ext) || !isGrown(e))
        return {};
    const QString name = ext.mid(1);
    // Passing both values in one arg call fills them in a single pass, so a "%1" inside the path
    // itself is left alone.
    return QStringLiteral("Your annotations reach past the edge of the image, so it has grown to fit them. The new "
                          "area is transparent, which %1 files can't store.\n\nSave as PNG instead?\n%2\n\n(No = keep "
                          "%1 and fill the new area with white)")
        .arg(name, pngPathFor(path));
}

Result<QString> writeDocument(Document& e, const QString& requested, GrownAnswer answer, int jpegQuality)
{
    // The name is settled before the format is chosen, so the PNG answer also decides the branch
    // below and the path the document remembers.
    const QString path = answer == GrownAnswer::SavePng ? pngPathFor(requested) : requested;
    if (isProjectPath(path)) {
        const Status written = writeProject(e, path);
        if (!written.ok())
            return Result<QString>::Fail(written.error);
    } else {
        Result<Flattened> flat = flatten(e, FlattenExtent::Grown);
        if (!flat.ok())
            return Result<QString>::Fail(flat.error);
        // FillWhite needs nothing more here: SaveImageFile puts JPEG and BMP pictures on white.
        const Status written = SaveImageFile(path, flat.value.image, jpegQuality);
        if (!written.ok())
            return Result<QString>::Fail(written.error);
    }
    // Reached only after a successful write: on failure the document keeps its old path and its
    // dirty flag. The returned path may differ from `requested`.
    e.filePath = path;
    e.dirty = false;
    return Result<QString>::Ok(path);
}
