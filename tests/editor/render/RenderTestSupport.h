#pragma once
// Shared set-up of the renderer and effects tests: a QGuiApplication that sees only the fonts shipped in
// tests/editor/render/fonts, a deterministic background picture, and golden-image comparison.
#include "common/ImageFiles.h"
#include "common/Raster.h"
#include "editor/model/Document.h"
#include "editor/render/Render.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace rendertest {

inline QString sourceDir() { return QDir(QStringLiteral(ORV_TEST_DATA)).absoluteFilePath(QStringLiteral("..")); }
inline QString goldenDir() { return QDir::cleanPath(sourceDir() + QStringLiteral("/golden")); }
// The fonts live beside this header; other editor test folders (the effects) share them.
inline QString fontsDir() { return QDir::cleanPath(sourceDir() + QStringLiteral("/../render/fonts")); }
inline QString failureDir() { return QStringLiteral(ORV_BINARY_DIR "/render-golden-failures"); }

// Points fontconfig at a configuration that lists only the shipped fonts, before Qt starts, so the
// text in the pictures is the same on every machine; then starts the application on the offscreen
// platform.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static QByteArray confPath;
        static char cacheDir[] = "/tmp/orv-render-fc-XXXXXX";
        cacheDir_ = cacheDir;
        if (!mkdtemp(cacheDir))
            FAIL() << "cannot create a fontconfig cache folder";
        confPath = QByteArray(cacheDir) + "/fonts.conf";
        QFile conf(QString::fromLocal8Bit(confPath));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>" +
                   fontsDir().toUtf8() + "</dir>\n<cachedir>" + QByteArray(cacheDir) +
                   "</cachedir>\n</fontconfig>\n");
        conf.close();
        setenv("FONTCONFIG_FILE", confPath.constData(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "render_test";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
        for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"})
            ASSERT_GE(QFontDatabase::addApplicationFont(fontsDir() + QLatin1Char('/') + QLatin1String(f)), 0) << f;
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
        if (cacheDir_)
            QDir(QString::fromLocal8Bit(cacheDir_)).removeRecursively();
    }

private:
    QGuiApplication* app_ = nullptr;
    const char* cacheDir_ = nullptr;
};

inline ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A colourful, deterministic document image: horizontal red ramp, vertical green ramp and an
// 8-pixel blue checkerboard, so blurs, pixelation and lenses have structure to work on.
inline Raster background(int w, int h)
{
    Raster r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t red = uint32_t(x * 255 / std::max(1, w - 1));
            const uint32_t green = uint32_t(y * 255 / std::max(1, h - 1));
            const uint32_t blue = ((x / 8 + y / 8) % 2) ? 220u : 60u;
            r.setPixel(x, y, 0xFF000000u | (red << 16) | (green << 8) | blue);
        }
    return r;
}

inline Obj makeObj(Kind kind, double x1, double y1, double x2, double y2)
{
    Obj o;
    o.kind = kind;
    o.x1 = float(x1);
    o.y1 = float(y1);
    o.x2 = float(x2);
    o.y2 = float(y2);
    return o;
}

// The document flattened at the image size through the real renderer.
inline Raster renderScene(const Raster& image, std::vector<Obj> objects)
{
    auto e = newDocument(image);
    e->objects = std::move(objects);
    auto f = flatten(*e, ObjectDrawer(&drawObject), FlattenExtent::ImageOnly);
    EXPECT_TRUE(f.ok()) << f.error.toStdString();
    return f.value.image;
}

// Tolerance of the golden comparison. Shapes and glyph outlines are fixed, but the rasteriser's
// anti-aliased edge coverage and the bilinear sampling may round differently between Qt builds and
// CPU code paths (SSE/AVX blend routines), which moves edge pixels by a few levels and, rarely, a
// whole edge pixel. So a pixel matches when every channel is within kChannelTolerance, and a picture
// matches when at most kMismatchBudget of its pixels do not; a wrong colour, a shifted or missing
// part changes far more pixels than that. The channel tolerance is kept below the change of a
// shadow a quarter lighter (about 14 levels in its densest part), which a looser one let through;
// the shadow alphas and blur radii are also checked by number in render_behaviour_test.
constexpr int kChannelTolerance = 8;
constexpr double kMismatchBudget = 0.004;

inline bool regenerating() { return qEnvironmentVariableIntValue("ORV_REGENERATE_GOLDENS") != 0; }

// Compares `actual` with golden/<name>.png, or rewrites that file when ORV_REGENERATE_GOLDENS=1.
// A failure writes <name>-actual.png, -expected.png and -diff.png (mismatching pixels in red over a
// faded copy) and prints their paths.
inline void expectMatchesGolden(const Raster& actual, const QString& name)
{
    const QString path = goldenDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (regenerating()) {
        QDir().mkpath(goldenDir());
        const Status s = SaveImageFile(path, actual, 100);
        ASSERT_TRUE(s.ok()) << s.error.toStdString();
        return;
    }
    auto expected = LoadImageFile(path);
    ASSERT_TRUE(expected.ok()) << "missing golden " << path.toStdString()
                               << " (run the test with ORV_REGENERATE_GOLDENS=1 to create it)";
    const Raster& e = expected.value;
    bool sameSize = e.width() == actual.width() && e.height() == actual.height();
    qint64 bad = 0;
    Raster diff(std::max(1, actual.width()), std::max(1, actual.height()));
    if (sameSize) {
        for (int y = 0; y < e.height(); ++y)
            for (int x = 0; x < e.width(); ++x) {
                const uint32_t a = actual.pixel(x, y), b = e.pixel(x, y);
                bool ok = true;
                for (int sh = 0; sh < 32; sh += 8)
                    ok = ok && std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) <= kChannelTolerance;
                if (!ok)
                    ++bad;
                const uint32_t grey = (((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF)) / 12 + 170;
                diff.setPixel(x, y, ok ? (0xFF000000u | grey << 16 | grey << 8 | grey) : 0xFFFF0000u);
            }
    }
    const qint64 budget = qint64(kMismatchBudget * double(actual.pixelCount()));
    if (sameSize && bad <= budget)
        return;
    QDir().mkpath(failureDir());
    const QString base = failureDir() + QLatin1Char('/') + name;
    SaveImageFile(base + QStringLiteral("-actual.png"), actual, 100);
    SaveImageFile(base + QStringLiteral("-expected.png"), e, 100);
    if (sameSize)
        SaveImageFile(base + QStringLiteral("-diff.png"), diff, 100);
    ADD_FAILURE() << name.toStdString() << ": "
                  << (sameSize ? std::to_string(bad) + " pixels differ (budget " + std::to_string(budget) + ")"
                               : std::string("size differs"))
                  << "\n  actual:   " << (base + "-actual.png").toStdString()
                  << "\n  expected: " << (base + "-expected.png").toStdString()
                  << (sameSize ? "\n  diff:     " + (base + "-diff.png").toStdString() : std::string());
}

}  // namespace rendertest
