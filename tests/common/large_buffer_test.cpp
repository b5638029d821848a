// Large buffers are zero when handed out, whether freshly mapped or taken from the spares the
// program faults in when idle; a spare goes only to a buffer of its size, and the spares are
// bounded and can be given back.
#include "common/LargeBuffer.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr size_t kMiB = size_t(1) << 20;

bool AllZero(const LargeBuffer& b)
{
    return b.data() && std::all_of(b.data(), b.data() + b.size(), [](uint8_t v) { return v == 0; });
}

void WarmAndWait()
{
    WarmSpareBuffers();
    QThreadPool::globalInstance()->waitForDone();
}

TEST(LargeBuffer, SparesOfRecentSizesAreZeroAndGoOnlyToTheirSize)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    DropSpareBuffers();
    ASSERT_EQ(SpareBufferBytes(), 0u);

    const size_t picture = 3840 * 2160 * 4, copy = 1920 * 1080 * 4;
    {
        // Used and dirtied, then given back: their memory is not what a spare is made of.
        LargeBuffer a(picture), b(copy);
        ASSERT_TRUE(AllZero(a));
        ASSERT_TRUE(AllZero(b));
        std::fill(a.data(), a.data() + a.size(), uint8_t(0xAB));
        std::fill(b.data(), b.data() + b.size(), uint8_t(0xCD));
    }
    WarmAndWait();
    const size_t held = SpareBufferBytes();
    EXPECT_GE(held, picture + copy);
    EXPECT_LT(held, picture + copy + 4 * kMiB) << "one spare for each size";
    WarmAndWait();
    EXPECT_EQ(SpareBufferBytes(), held) << "warming again adds nothing while the spares are there";

    // A size in between takes neither spare.
    LargeBuffer other(picture / 2);
    EXPECT_TRUE(AllZero(other));
    EXPECT_EQ(SpareBufferBytes(), held);

    LargeBuffer again(picture);
    EXPECT_EQ(again.size(), picture);
    EXPECT_TRUE(AllZero(again));
    EXPECT_LT(SpareBufferBytes(), held) << "the picture's spare was taken";
    EXPECT_GE(SpareBufferBytes(), copy);

    DropSpareBuffers();
    EXPECT_EQ(SpareBufferBytes(), 0u);
}

TEST(LargeBuffer, HugeSizesAndSmallOnesGetNoSpare)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    DropSpareBuffers();
    { LargeBuffer small(64 * 1024), huge(100 * kMiB); ASSERT_TRUE(huge.data()); }
    WarmAndWait();
    EXPECT_EQ(SpareBufferBytes(), 0u) << "heap-sized and past-the-limit buffers are not held";
}

} // namespace
