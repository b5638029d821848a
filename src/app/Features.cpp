/*
 * Installs the GIF writer and the object renderer, then lets start-up check that these and the
 * other services are in place. InstallFeatureServices has to run before MissingServices, or its
 * two services are reported as missing; the remaining entries are only checked here, not
 * installed. The names returned go straight into MissingServicesText.
 */
#include "app/Features.h"

#include "common/ImageFiles.h"
#include "editor/model/RenderHooks.h"
#include "editor/render/Render.h"
#include "editor/window/EditorHooks.h"
#include "gif/GifEncoder.h"
#include "recognition/Ocr.h"
#include "recording/AudioFeed.h"

void InstallFeatureServices()
{
    InstallGifFileWriter();
    // Flattening (saving, copying, converting) draws objects through the installed renderer.
    installRenderer();
}

QStringList MissingServices()
{
    // Each installed flag is read when the table is built, so the result describes this moment
    // only. The table order is the order of the message lines.
    const struct {
        const char* name;
        bool installed;
    } services[] = {
        {"object drawing", bool(objectDrawer())},
        {"GIF writer", GifFileWriterInstalled()},
        {"recording sound", AudioFeedFactoryInstalled()},
        {"library strip", bool(editorHooks().makeLibraryPane)},
        {"GIF viewer", bool(editorHooks().openAnimatedGif)},
        {"text recognition helper", DefaultOcrHelperInstalled()},
    };
    QStringList missing;
    for (const auto& service : services)
        if (!service.installed)
            missing << QString::fromLatin1(service.name);
    return missing;
}

QString MissingServicesText(const QStringList& missing)
{
    QStringList lines;
    for (const QString& name : missing)
        lines << QStringLiteral("Orvello couldn't start: the %1 service was not installed.").arg(name);
    // An empty list gives an empty string.
    return lines.join(QLatin1Char('\n'));
}
