#include "editor/model/RenderHooks.h"

namespace {
ObjectDrawer& DrawerSlot()
{
    static ObjectDrawer drawer;
    return drawer;
}
}

void setObjectDrawer(ObjectDrawer drawer)
{
    DrawerSlot() = std::move(drawer);
}

const ObjectDrawer& objectDrawer()
{
    return DrawerSlot();
}
