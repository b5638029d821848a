#pragma once
// Connects services of the feature folders to the shared layers below them (for example the GIF
// encoder behind ".gif" saving). Called once at start-up by every role that saves images.
#include <QStringList>

void InstallFeatureServices();

// The services the full program hands to layers below the folders that provide them, named as a
// start-up failure names them: the object renderer (flattening), the GIF writer, the recordings'
// sound, the editor's library strip, the GIF viewer behind the editor's open command and the
// text recognition helper. Returns those that are not installed, so that a forgotten one stops
// the program at start-up instead of failing at first use.
QStringList MissingServices();

// "Orvello couldn't start: the … service was not installed." for each missing service, one a line.
QString MissingServicesText(const QStringList& missing);
