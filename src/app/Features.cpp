#include "app/Features.h"

#include "editor/render/Render.h"
#include "gif/GifEncoder.h"

void InstallFeatureServices()
{
    InstallGifFileWriter();
    // Flattening (saving, copying, converting) draws objects through the installed renderer.
    installRenderer();
}
