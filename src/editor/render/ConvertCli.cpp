/*
 * Loads one input path into a Document, then writes that Document to one output path, either as a
 * project or as a flat image. Both kinds of input fill the same pointer, so the writing half does
 * not depend on where the Document came from. Each failure returns at once through fail, and
 * messages from reading or saving files pass through reasonOnly first.
 */
#include "editor/render/ConvertCli.h"

#include "common/ImageFiles.h"
#include "editor/model/Document.h"
#include "editor/project/Project.h"
#include "editor/render/Render.h"

#include <QTextStream>
#include <cstdio>

namespace {
constexpr int kConvertJpegQuality = 90;

int fail(const QString& message, int code = 1)
{
    QTextStream(stderr) << message << Qt::endl;
    return code;
}

// The lower layers already name the file in their messages ("Couldn't open <path>: why"); keep
// only the why, so the message names the path once.
QString reasonOnly(const QString& reason, const QString& path)
{
    const QString marker = path + QStringLiteral(": ");
    const int at = reason.indexOf(marker);
    // Both tests must hold, else the reason is returned whole. For path a.png, "Couldn't open
    // a.png: no access" becomes "no access".
    if (reason.startsWith(QLatin1String("Couldn't")) && at >= 0)
        return reason.mid(at + marker.size());
    return reason;
}
}  // namespace

int RunConvertCommand(const QStringList& argsIn)
{
    QStringList args = argsIn;
    // Only one leading word is dropped; a second "--convert" would count as a path.
    if (!args.isEmpty() && args.front() == QLatin1String("--convert"))
        args.removeFirst();
    if (args.size() != 2)
        return fail(QStringLiteral("Usage: orvello --convert INPUT OUTPUT\n"
                                   "INPUT is a .orvp project or an image; OUTPUT ends in .png, .jpg, .jpeg, "
                                   ".bmp, .tif, .tiff, .gif or .orvp."),
                    2);
    const QString in = args[0], out = args[1];
    const bool outProject = isProjectPath(out);
    const QString ext = ExtensionOf(out);
    // Refused before anything is read, so a typo in the output name costs nothing.
    if (!outProject && !IsImageFileExtension(ext))
        return fail(QStringLiteral("Couldn't save to %1: unknown file type \"%2\" (use .png, .jpg, .jpeg, .bmp, "
                                   ".tif, .tiff, .gif or .orvp)")
                        .arg(out, ext.isEmpty() ? QStringLiteral("(none)") : ext));

    std::unique_ptr<Document> doc;
    if (isProjectPath(in)) {
        Result<ProjectData> project = readProject(in);
        if (!project.ok())
            return fail(QStringLiteral("Couldn't open %1: %2").arg(in, reasonOnly(project.error, in)));
        // Damage is not a failure: after the warning the conversion goes on and can still return
        // 0.
        if (project.value.damaged)
            QTextStream(stderr) << QStringLiteral("Warning: %1 is damaged (%2); the objects before the damage "
                                                  "are kept.")
                                       .arg(in, project.value.damage)
                                << Qt::endl;
        // The project data is moved out here, so project.value must not be read afterwards.
        doc = editorFromProject(std::move(project.value), in);
    } else {
        Result<Raster> image = LoadImageFile(in);
        if (!image.ok())
            return fail(QStringLiteral("Couldn't open %1: %2").arg(in, reasonOnly(image.error, in)));
        doc = newDocument(image.value, in);
    }
    // Catches a null from either branch above, before *doc is dereferenced below.
    if (!doc)
        return fail(QStringLiteral("Couldn't open %1: the image is empty").arg(in));

    if (outProject) {
        const Status s = writeProject(*doc, out);
        if (!s.ok())
            return fail(QStringLiteral("Couldn't save to %1: %2").arg(out, reasonOnly(s.error, out)));
        return 0;
    }
    // flatten is not given the output path, so its error is used without reasonOnly.
    Result<Flattened> flat = flatten(*doc, ObjectDrawer(&drawObject), FlattenExtent::Grown);
    if (!flat.ok())
        return fail(QStringLiteral("Couldn't save to %1: %2").arg(out, flat.error));
    // The JPEG quality is passed whatever the extension.
    const Status s = SaveImageFile(out, flat.value.image, kConvertJpegQuality);
    if (!s.ok())
        return fail(QStringLiteral("Couldn't save to %1: %2").arg(out, reasonOnly(s.error, out)));
    return 0;
}
