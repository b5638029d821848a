/*
 * The override is trimmed and lower-cased before comparing; any other value falls through to the
 * DISPLAY test.
 */
#include "platform/Backend.h"

#include <QByteArray>
#include <QtGlobal>

PlatformBackend ChosenBackend()
{
    const QByteArray forced = qgetenv("ORVELLO_PLATFORM").trimmed().toLower();
    if (forced == "null") return PlatformBackend::Null;
    if (forced == "x11" || !qgetenv("DISPLAY").isEmpty()) return PlatformBackend::X11;
    return PlatformBackend::Null;
}
