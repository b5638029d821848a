// The QR reader's grid stage: three finder patterns too far apart for any version give no grid to
// sample, and the read stops there; as far apart as a version-40 symbol's, they give one.
#include "recognition/QrReader.h"

#include "QrCorpus.h"
#include "QrStageSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace qrcorpus;

TEST(QrGrid, ReadStopsWhenNoVersionFitsTheCorners)
{
    const struct {
        int size;  // modules from the outer edge of one finder pattern to the other's
        QrStop stop;
    } cases[] = {
        {230, QrStop::NoGrid},  // a version-53 symbol's size: beyond 40 even allowing 3 either way
        {197, QrStop::NoGrid},  // version 45
        {177, QrStop::Format},  // version 40: a grid is sampled, its format bits are all light
        {25, QrStop::Format},   // version 2
    };
    for (const auto& c : cases) {
        const QrReadResult result = ReadAlone(FindersOnly(c.size), 2);
        EXPECT_STREQ(QrStopName(result.stoppedAt), QrStopName(c.stop)) << c.size << " modules";
        EXPECT_EQ(result.work.triples > 0, true) << c.size << " modules";
    }
}

}  // namespace
