#pragma once
// The interface font family, chosen once per process: the first of "Segoe UI", "Tahoma" and
// "Arial" that is installed, else the desktop's interface font, named by the installed family the
// font system matches it with (never by an alias such as "Sans Serif"). Needs a QGuiApplication.
#include <QFont>
#include <QString>

QString UiFontFamilyName();
// A font of the interface family; sizes are pixels (device-independent), semibold is weight 600.
QFont UiFont(int pixelSize, bool semibold = false);
