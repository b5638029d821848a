// QR pictures, reading them back, the twofold retry and the text conversion of the payload.
#include "recognition/QrReader.h"
#include "recognition/QrRender.h"

#include "QrCorpus.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using namespace qrcorpus;

class QrRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "qr_render_test";
        static char* argv[] = {arg0, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }
    static QGuiApplication* app_;
};
QGuiApplication* QrRenderTest::app_ = nullptr;

TEST_F(QrRenderTest, SmallOneCharacterCodeIsVersionOneWithQuietZone)
{
    const Raster r = RenderQr(QStringLiteral("A"), 6);
    ASSERT_EQ(r.width(), 174);
    ASSERT_EQ(r.height(), 174);
    int dark = 0;
    for (int y = 0; y < 174; ++y)
        for (int x = 0; x < 174; ++x) {
            const uint32_t p = r.pixel(x, y);
            ASSERT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu) << x << "," << y;
            const bool quiet = x < 24 || y < 24 || x >= 150 || y >= 150;
            if (quiet) {
                ASSERT_EQ(p, 0xFFFFFFFFu) << x << "," << y;
            }
            dark += p == 0xFF000000u;
        }
    EXPECT_EQ(dark % 36, 0);  // whole 6 × 6 modules
    // The top-left finder's outer ring starts right after the quiet zone.
    EXPECT_EQ(r.pixel(24, 24), 0xFF000000u);
    EXPECT_EQ(r.pixel(24 + 6 * 7 - 1, 24), 0xFF000000u);
    EXPECT_EQ(r.pixel(24 + 6 * 7, 24), 0xFFFFFFFFu);
}

TEST_F(QrRenderTest, RenderedTextReadsBack)
{
    const QString texts[] = {
        QStringLiteral("https://"),
        QStringLiteral("0123456789"),
        QStringLiteral("HELLO WORLD"),
        QStringLiteral("Grüße, 日本語 und ☃ — mixed text\nwith a second line"),
        QString(300, QLatin1Char('x')),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
    };
    for (const QString& t : texts)
        for (int module : {1, 3, 8}) {
            const Raster r = RenderQr(t, module);
            ASSERT_FALSE(r.isEmpty()) << t.toStdString();
            QString back;
            ASSERT_TRUE(ReadQrFromRaster(r, &back)) << t.toStdString() << " module " << module;
            EXPECT_EQ(back, t);
        }
}

TEST_F(QrRenderTest, TooLongOrBadSizeGivesEmptyPicture)
{
    EXPECT_TRUE(RenderQr(QString(3000, QLatin1Char('x')), 4).isEmpty());
    EXPECT_TRUE(RenderQr(QStringLiteral("ok"), 0).isEmpty());
    EXPECT_TRUE(RenderQr(QStringLiteral("ok"), -3).isEmpty());
    EXPECT_TRUE(RenderQr(QStringLiteral("ok"), 1 << 30).isEmpty());
    // The largest numeric payload that fits still renders (version 40 at level medium).
    const Raster big = RenderQr(QString(5596, QLatin1Char('7')), 1);
    ASSERT_EQ(big.width(), 177 + 8);
}

TEST_F(QrRenderTest, BytesThatAreNotUtf8ComeBackAsWindows1252)
{
    const std::string bytes = "caf\xE9 \x80 \x93quoted\x94";
    const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeBinary(std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                                                 qrcodegen::QrCode::Ecc::MEDIUM);
    const Symbol s = FromLibrary(qr);
    Raster r(SymbolSide(s, 4), SymbolSide(s, 4), 0xFFFFFFFFu);
    DrawSymbol(r, s, 0, 0, 4, 0xFF000000u, 0xFFFFFFFFu);
    QString text;
    ASSERT_TRUE(ReadQrFromRaster(r, &text));
    EXPECT_EQ(text, QStringLiteral("café € “quoted”"));
}

// A one-pixel-per-module code whose three finder patterns are drawn one pixel narrower (1:1:2:1:1
// across, the centre column pair shifted half a module left). Every finder row then sums to six
// pixels, short of the seven a finder needs, so the code is missed at its own size; doubled, the
// rows sum to twelve and fit the ratio, and the narrowed finders still centre on the module grid.
Raster NarrowFinders(const QString& text, int width, int height)
{
    const Raster code = RenderQr(text, 1);
    const int n = code.width() - 8;
    Raster out(width, height, 0xFFFFFFFFu);
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x)
            out.setPixel(x, y, code.pixel(x, y));
    const int origins[3][2] = {{0, 0}, {n - 7, 0}, {0, n - 7}};
    for (const auto& o : origins)
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 7; ++c) {
                const bool ring = r == 0 || r == 6 || c == 0 || c == 5;
                const bool centre = r >= 2 && r <= 4 && (c == 2 || c == 3);
                const bool dark = c < 6 && (ring || centre);
                out.setPixel(4 + o[0] + c, 4 + o[1] + r, dark ? 0xFF000000u : 0xFFFFFFFFu);
            }
    return out;
}

TEST_F(QrRenderTest, RetriesAtDoubleSizeOnlyBelow1600Pixels)
{
    const QString text = QStringLiteral("retry me");
    const Raster small = NarrowFinders(text, 200, 200);
    std::string bytes;
    ASSERT_FALSE(ReadQr(small.pixels(), small.width(), small.height(), &bytes)) << "needs no retry";
    QString out;
    ASSERT_TRUE(ReadQrFromRaster(small, &out));
    EXPECT_EQ(out, text);

    EXPECT_TRUE(ReadQrFromRaster(NarrowFinders(text, 1599, 200), &out));
    EXPECT_FALSE(ReadQrFromRaster(NarrowFinders(text, 1600, 200), &out));
    EXPECT_FALSE(ReadQrFromRaster(NarrowFinders(text, 200, 1600), &out));
    EXPECT_FALSE(ReadQrFromRaster(Raster(), &out));
}

}  // namespace
