#pragma once
// A document in a view where screen and image coordinates coincide (zoom 1, offset 0), the tools
// over it, and a host that plays the text edit control: what the test "types" is what the control
// hands back when the edit is committed.
#include "editor/canvas/tools/CanvasTools.h"
#include "editor/render/Render.h"
#include "editor/undo/History.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>

namespace toolsfixture {

// Text measuring and the clipboard need an application object; one for the whole test program.
inline void ensureApplication()
{
    if (QGuiApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "canvas_tools_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

struct Doc {
    std::unique_ptr<Document> e;
    View view;
    ToolState ts;                        // the window's current tool and tool styles
    std::unique_ptr<CanvasTools> tools;
    bool editOpen = false;
    TextEditRequest lastEdit;
    QString typed;                       // the control's text when it is closed
    std::vector<uint32_t> remembered;
    QString lastMessage;

    explicit Doc(Raster image = Raster(400, 300, 0xFF808080), QSize client = {400, 300})
    {
        ensureApplication();
        if (!objectDrawer())
            installRenderer();
        e = newDocument(image);
        view.setImageSize({image.width(), image.height()});
        view.setClientSize(client);
        tools = std::make_unique<CanvasTools>(*e, view, ts);
        tools->host.openTextEdit = [this](const TextEditRequest& r) {
            editOpen = true;
            lastEdit = r;
            typed = r.text;
        };
        tools->host.closeTextEdit = [this] {
            editOpen = false;
            return typed;
        };
        tools->host.rememberColour = [this](uint32_t c) { remembered.push_back(c); };
        tools->host.showMessage = [this](const QString& m) { lastMessage = m; };
    }

    CanvasTools& t() { return *tools; }
    Document& d() { return *e; }

    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier, int steps = 4)
    {
        t().press(from, mods, false);
        for (int i = 1; i <= steps; ++i)
            t().move(from + (to - from) * (double(i) / steps), mods);
        t().release(to, mods);
    }
    void click(QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        t().press(at, mods, false);
        t().release(at, mods);
    }
    // A box object of `kind` placed directly.
    int addBox(Kind kind, QRectF r)
    {
        Obj o;
        o.kind = kind;
        o.x1 = float(r.left()); o.y1 = float(r.top()); o.x2 = float(r.right()); o.y2 = float(r.bottom());
        d().objects.push_back(o);
        return int(d().objects.size()) - 1;
    }
};

inline QRectF boxOf(const Obj& o) { return QRectF(QPointF(o.x1, o.y1), QPointF(o.x2, o.y2)); }

} // namespace toolsfixture
