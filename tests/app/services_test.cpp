// The services the full program installs into lower layers: a fresh process has none of them and
// the check names each one that is missing, so a forgotten one stops the start-up with its name.
#include "app/Features.h"
#include "editor/window/EditorHooks.h"
#include "gif/viewer/OVGifView.h"
#include "library/strip/StripPane.h"
#include "recognition/Ocr.h"
#include "recording/ServerAudioFeed.h"

#include <gtest/gtest.h>

#include <functional>

TEST(Services, EachMissingOneIsNamedUntilAllAreInstalled)
{
    const QStringList all = {QStringLiteral("object drawing"), QStringLiteral("GIF writer"),
                             QStringLiteral("recording sound"), QStringLiteral("library strip"),
                             QStringLiteral("GIF viewer"), QStringLiteral("text recognition helper")};
    ASSERT_EQ(MissingServices(), all);
    EXPECT_EQ(MissingServicesText({QStringLiteral("GIF writer"), QStringLiteral("library strip")}),
              QStringLiteral("Orvello couldn't start: the GIF writer service was not installed.\n"
                             "Orvello couldn't start: the library strip service was not installed."));

    // The installs start-up makes, in its order; after each only the others are missing.
    const struct {
        std::function<void()> install;
        QStringList installed;
    } steps[] = {
        {[] { SetDefaultOcrHelper({QStringLiteral("/bin/true"), {QStringLiteral("/ocr")}, 60000, {}}); },
         {QStringLiteral("text recognition helper")}},
        {InstallFeatureServices, {QStringLiteral("object drawing"), QStringLiteral("GIF writer")}},
        {[] { editorHooks().makeLibraryPane = makeStripPane; }, {QStringLiteral("library strip")}},
        {[] { editorHooks().openAnimatedGif = OpenAnimatedGif; }, {QStringLiteral("GIF viewer")}},
        {UseServerAudioForRecordings, {QStringLiteral("recording sound")}},
    };
    QStringList expected = all;
    for (const auto& step : steps) {
        step.install();
        for (const QString& name : step.installed)
            expected.removeAll(name);
        EXPECT_EQ(MissingServices(), expected) << step.installed.join(QStringLiteral(", ")).toStdString();
    }
    EXPECT_TRUE(MissingServices().isEmpty());
}
