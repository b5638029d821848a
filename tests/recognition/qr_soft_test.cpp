// The QR reader's soft retry: codes from scaled screens, read from fixtures cropped out of the
// scaled-code benchmark's pictures.
#include "recognition/QrReader.h"

#include "QrCorpus.h"
#include "QrScaledCorpus.h"
#include "QrStageSupport.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using namespace qrcorpus;

class QrSoftRetryTest : public QrSceneTest {};

bool Read(const Raster& r, std::string* out) { return ReadQr(r.pixels(), r.width(), r.height(), out); }

// Codes as a scaled desktop or a zoomed page shows them: drawn with 1 or 2 device pixels per
// module, then the page smoothly resampled, so modules are 1.3–2 pixels wide with grey edges.
// Crops of the scaled-code benchmark's pictures (`QR_SCALED_SAVE`) with the text around the code;
// a single threshold and pixel-wise sampling read none of them.
TEST_F(QrSoftRetryTest, SoftCodesFromScaledScreensRead)
{
    const struct {
        const char* file;
        int code;  // index into ScaledCorpusCodes(): v2-L, v4-M, v7-Q, v11-H
        int module, scale;
        Filter filter;
    } cases[] = {
        {"v4-M-m1-175-bilinear", 1, 1, 175, Filter::Bilinear},
        {"v2-L-m1-175-bilinear", 0, 1, 175, Filter::Bilinear},
        {"v7-Q-m1-175-bicubic", 2, 1, 175, Filter::Bicubic},
        {"v2-L-m1-150-bicubic", 0, 1, 150, Filter::Bicubic},
        {"v4-M-m1-200-bicubic", 1, 1, 200, Filter::Bicubic},
        {"v11-H-m1-200-bilinear", 3, 1, 200, Filter::Bilinear},
        {"v4-M-m2-67-bicubic", 1, 2, 67, Filter::Bicubic},
        {"v7-Q-m2-80-bilinear", 2, 2, 80, Filter::Bilinear},
        {"v11-H-m2-80-bicubic", 3, 2, 80, Filter::Bicubic},
    };
    for (const auto& c : cases) {
        const QImage image(QStringLiteral(ORV_TEST_DATA "/scaled-qr/") + QLatin1String(c.file) + QStringLiteral(".png"));
        ASSERT_FALSE(image.isNull()) << c.file;
        const ScaledCode& code = ScaledCorpusCodes()[size_t(c.code)];
        const Text text = MakePayload(Payload::Byte, code.level, code.version, ScaledCaseSeed(c.module, c.scale, c.filter, c.code));
        std::string out;
        EXPECT_TRUE(Read(Raster::fromQImage(image.convertToFormat(QImage::Format_ARGB32)), &out)) << c.file;
        EXPECT_EQ(out, text.expected) << c.file;
    }
}

}  // namespace
