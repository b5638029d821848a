#pragma once
// A test program's main for window tests that read and write settings: HOME and the config, data
// and cache folders point into a temporary folder, so the developer's own settings, trash and
// thumbnails are never touched.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline int RunTestsWithPrivateHome(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
