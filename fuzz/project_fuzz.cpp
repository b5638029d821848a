// libFuzzer target for the project file reader and everything that draws what it reads: built by
// fuzz/CMakeLists.txt, run by scripts/fuzz.sh project SECONDS.
//
// Properties checked on any input:
//  - reading never crashes, hangs or allocates beyond the limits (the fuzzer's malloc limit
//    enforces it), and every object read lies within the ranges of editor/model/Limits.h;
//  - a file that opens writes back to bytes that read to the same document, and writing that
//    again gives the very same bytes (nothing is lost or reshaped between reads);
//  - the geometry of every loaded object can be asked for without trouble, whatever its numbers;
//  - the document flattens through the real renderer at its own size, and at its grown size when
//    that stays small, or refuses with a reason.
//
// With ORV_FUZZ_WRITE_SEEDS=<dir> the target first writes a few valid projects there as a corpus.
#include "common/ImageFiles.h"
#include "editor/model/Document.h"
#include "editor/model/Geometry.h"
#include "editor/model/Limits.h"
#include "editor/project/Project.h"
#include "editor/render/Render.h"

#include "GuiApp.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

ProjectLimits FuzzLimits()
{
    // Small enough that one input cannot tie the fuzzer up decoding pictures.
    ProjectLimits l;
    l.maxImagePixels = 1 << 20;
    l.maxPicturePixels = 1 << 20;
    return l;
}

void WriteSeeds(const QString& dir)
{
    QDir().mkpath(dir);
    Raster img(3, 2, 0xFF808080);
    std::vector<Obj> all;
    for (uint32_t k = 0; k < uint32_t(kKindCount); ++k) {
        Obj o;
        o.kind = kindFromNumber(k);
        o.x1 = 1; o.y1 = 2; o.x2 = 30; o.y2 = 20;
        o.text = QStringLiteral("a\nb");
        if (o.kind == Kind::Pen)
            o.points = {{1, 1}, {5, 5}, {9, 2}};
        if (o.kind == Kind::Image)
            o.image = MakeRasterPtr(Raster(2, 2, 0x80FF0000));
        all.push_back(o);
    }
    const std::vector<std::vector<Obj>> docs = {{}, {all[0]}, {all[7], all[11]}, all};
    int n = 0;
    for (const auto& objs : docs) {
        auto bytes = encodeProject(img, n % 2 ? QStringLiteral("title") : QString(), objs);
        QFile f(QDir(dir).filePath(QStringLiteral("seed%1.orvp").arg(n++)));
        if (bytes.ok() && f.open(QIODevice::WriteOnly))
            f.write(bytes.value);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    StartGuiApp(argc, argv);
    installRenderer();
    if (const char* dir = std::getenv("ORV_FUZZ_WRITE_SEEDS"))
        WriteSeeds(QString::fromLocal8Bit(dir));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    auto read = decodeProject(input, FuzzLimits());
    if (!read.ok())
        return 0;
    if (read.value.image.isEmpty())
        std::abort();

    auto again = encodeProject(read.value.image, read.value.captureTitle, read.value.objects);
    if (!again.ok())
        std::abort();
    auto reread = decodeProject(again.value, FuzzLimits());
    if (!reread.ok() || reread.value.damaged || reread.value.objects.size() != read.value.objects.size())
        std::abort();
    auto third = encodeProject(reread.value.image, reread.value.captureTitle, reread.value.objects);
    if (!third.ok() || third.value != again.value)
        std::abort();

    auto e = editorFromProject(std::move(read.value), QStringLiteral("fuzz.orvp"));
    if (!e)
        std::abort();
    const QRect g = grownBounds(*e);
    const int W = e->image->width(), H = e->image->height();
    if (g.left() < -8000 || g.top() < -8000 || g.left() + g.width() > W + 8000 || g.top() + g.height() > H + 8000)
        std::abort();
    for (const Obj& o : e->objects) {
        Obj c = o;
        clampToLimits(c);
        if (c.x1 != o.x1 || c.y1 != o.y1 || c.x2 != o.x2 || c.y2 != o.y2 || c.cx != o.cx || c.cy != o.cy ||
            c.points != o.points || c.width != o.width || c.opacity != o.opacity ||
            c.fontSize != o.fontSize || c.zoom != o.zoom || c.strength != o.strength ||
            c.points.size() != o.points.size() || c.text.size() != o.text.size())
            std::abort();   // the reader left a value out of range
    }

    // Drawn at the image's own size always, and at the grown size while that stays small.
    auto own = flatten(*e, FlattenExtent::ImageOnly);
    if (!own.ok() || own.value.image.width() != W || own.value.image.height() != H)
        std::abort();
    if (qint64(g.width()) * g.height() <= (qint64(1) << 22)) {
        auto grown = flatten(*e, FlattenExtent::Grown);
        if (!grown.ok() || grown.value.image.width() != g.width() || grown.value.image.height() != g.height())
            std::abort();
    }

    for (Obj& o : e->objects) {
        (void)paintBounds(o);
        (void)hitTest(o, QPointF(3, 4), 2.5);
        (void)stepLabel(o.stepNumber, o.stepStyle);
        transform(o, [](QPointF p) { return QPointF(p.y(), -p.x()); });
    }
    return 0;
}
