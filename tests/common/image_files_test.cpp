#include "common/ImageFiles.h"

#include <gtest/gtest.h>

TEST(ExtensionOf, Cases)
{
    struct Case { const char* path; const char* ext; } cases[] = {
        {"a.PNG", ".png"}, {"noext", ""}, {"/home/x.d/file", ""}, {"/x/y.tar.GZ", ".gz"}, {"dir\\a.b\\c", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtensionOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.ext)) << c.path;
}
