/*
 * Keeps the process's single object drawer and walks objects in drawing order; drawInOrder uses
 * only the drawer it is handed, which must not be empty.
 */
#include "editor/model/RenderHooks.h"

#include "editor/model/Obj.h"

#include <QPainter>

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

void forEachInDrawOrder(const std::vector<Obj>& objects, const std::function<void(const Obj&)>& visit)
{
    // Pass 0 visits the spotlights and pass 1 the rest: a list of text, spotlight, arrow is drawn
    // as spotlight, text, arrow.
    for (int pass = 0; pass < 2; ++pass)
        for (const Obj& o : objects)
            if ((o.kind == Kind::Spotlight) == (pass == 0))
                visit(o);
}

void drawInOrder(QPainter& painter, const std::vector<Obj>& objects, const DrawSource& source,
                 const ObjectDrawer& draw)
{
    forEachInDrawOrder(objects, [&](const Obj& o) {
        painter.save();
        draw(painter, o, source);
        painter.restore();
    });
}
