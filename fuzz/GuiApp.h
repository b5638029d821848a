#pragma once
// The toolkit's application object for fuzz targets that decode pictures or lay out text: image
// plug-ins and fonts are found through it. Offscreen, made once, never destroyed (the fuzzer
// exits without returning from its loop).
#include <QGuiApplication>

#include <cstdlib>

inline void StartGuiApp(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
}
