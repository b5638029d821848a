#include "app/Features.h"

#ifdef ORV_HAVE_GIF
#include "gif/GifEncoder.h"
#endif
#ifdef ORV_HAVE_EDITOR_RENDER
#include "editor/render/Render.h"
#endif

void InstallFeatureServices()
{
#ifdef ORV_HAVE_GIF
    InstallGifFileWriter();
#endif
#ifdef ORV_HAVE_EDITOR_RENDER
    // Flattening (saving, copying, converting) draws objects through the installed renderer.
    installRenderer();
#endif
}
