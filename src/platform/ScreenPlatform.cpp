#include "platform/ScreenPlatform.h"

#include "platform/Backend.h"
#include "platform/NullScreenPlatform.h"
#include "platform/X11ScreenPlatform.h"

#include <QtGlobal>

std::unique_ptr<ScreenPlatform> CreateScreenPlatform(GrabUse use)
{
    if (ChosenBackend() == PlatformBackend::X11) {
        // A shared-memory segment pays off from the second grab on; for a single grab, faulting in
        // a fresh segment on both sides costs several times the plain socket copy.
        auto x11 = X11ScreenPlatform::open({}, use == GrabUse::Repeated);
        if (x11) return std::move(x11.value);
        qWarning("%s Screen capture falls back to an empty grey screen.", qPrintable(x11.error));
    }
    return std::make_unique<NullScreenPlatform>();
}
