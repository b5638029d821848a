#pragma once
// Shared by the QR reader's stage tests: the toolkit's application object for tests that draw
// screenshot-like scenes (their text needs fonts), and symbols drawn alone on white.
#include "recognition/QrReader.h"

#include "QrCorpus.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace qrcorpus {

class QrSceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "qr_test";
        static char* argv[] = {arg0, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
    }
    inline static QGuiApplication* app_ = nullptr;
};

// The symbol with a quiet zone of 4 modules, black on white, nothing else in the picture.
inline Raster Alone(const Symbol& s, int module)
{
    Raster r(SymbolSide(s, module), SymbolSide(s, module), kWhite);
    DrawSymbol(r, s, 0, 0, module, kBlack, kWhite);
    return r;
}

inline QrReadResult ReadAlone(const Symbol& s, int module)
{
    const Raster r = Alone(s, module);
    return ReadQr(QrPixels(r.pixels(), r.width(), r.height()));
}

// A size × size symbol with nothing but its three finder patterns.
inline Symbol FindersOnly(int size)
{
    Symbol s;
    s.size = size;
    s.modules.assign(size_t(size) * size_t(size), 0);
    for (const auto& [left, top] : {std::pair{0, 0}, std::pair{size - 7, 0}, std::pair{0, size - 7}})
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                s.modules[size_t(top + y) * size_t(size) + size_t(left + x)]
                    = std::max(std::abs(x - 3), std::abs(y - 3)) != 2;
    return s;
}

}  // namespace qrcorpus
