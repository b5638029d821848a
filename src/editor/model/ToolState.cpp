/*
 * Keeps a style object for each tool and turns a press into a new document object.
 * defaultToolStyles fills the styles, newObjectForTool copies one and resets what belongs to a
 * single object, and placeNewObject appends the copy and selects it. Step numbers pass through the
 * Step tool's style: continueStepsOf sets it from the document and newObjectForTool reads it, but
 * placing a step does not change it.
 */
#include "editor/model/ToolState.h"

#include "editor/model/Document.h"

#include <algorithm>

int kindOfTool(Tool tool)
{
    switch (tool) {
    case Tool::Arrow: return int(Kind::Arrow);
    case Tool::Line: return int(Kind::Line);
    case Tool::Shape: return int(Kind::Shape);
    case Tool::Callout: return int(Kind::Callout);
    case Tool::Text: return int(Kind::Text);
    case Tool::Step: return int(Kind::Step);
    case Tool::Stamp: return int(Kind::Stamp);
    // Highlighter strokes are Pen objects too; the highlighter field set in defaultToolStyles
    // tells them apart.
    case Tool::Highlight: return int(Kind::Pen);
    case Tool::Pen: return int(Kind::Pen);
    case Tool::Blur: return int(Kind::Blur);
    case Tool::Spotlight: return int(Kind::Spotlight);
    case Tool::Magnify: return int(Kind::Magnify);
    default: return -1;
    }
}

std::array<Obj, kToolCount> defaultToolStyles()
{
    // Entries are indexed by the Tool value, and tools not named below keep the plain Obj
    // defaults.
    std::array<Obj, kToolCount> s{};
    Obj* o = &s[size_t(Tool::Arrow)];
    o->kind = Kind::Arrow; o->width = 6.0f; o->endHead = 1; o->tapered = false;
    o = &s[size_t(Tool::Line)];
    o->kind = Kind::Line; o->width = 4.0f; o->endHead = 0;
    o = &s[size_t(Tool::Shape)];
    o->kind = Kind::Shape; o->width = 4.0f; o->shapeStyle = 1;
    o = &s[size_t(Tool::Callout)];
    o->kind = Kind::Callout; o->strokeColor = 0xFFFFFFFF; o->fillColor = 0xFFE53935;
    o->textColor = 0xFFFFFFFF; o->width = 2.0f; o->shapeStyle = 1; o->fontSize = 20.0f;
    o = &s[size_t(Tool::Text)];
    o->kind = Kind::Text; o->strokeColor = 0xFFFFFFFF; o->textColor = 0xFFE53935; o->width = 0;
    o->shadow = false; o->fontSize = 26.0f;
    o = &s[size_t(Tool::Step)];
    o->kind = Kind::Step; o->strokeColor = 0xFFFFFFFF; o->fillColor = 0xFFE53935;
    o->textColor = 0xFFFFFFFF; o->width = 2.0f; o->shapeStyle = 2; o->stepNumber = 1; o->fontSize = 24.0f;
    o = &s[size_t(Tool::Stamp)];
    o->kind = Kind::Stamp; o->shadow = false;
    o = &s[size_t(Tool::Highlight)];
    o->kind = Kind::Pen; o->strokeColor = 0xFFFDD835; o->width = 20.0f; o->opacity = 0.45f;
    o->highlighter = 1; o->shadow = false;
    o = &s[size_t(Tool::Pen)];
    o->kind = Kind::Pen; o->width = 4.0f; o->shadow = false;
    o = &s[size_t(Tool::Blur)];
    o->kind = Kind::Blur; o->fillColor = 0xFF000000; o->blurMode = 0; o->strength = 12; o->shadow = false;
    o = &s[size_t(Tool::Spotlight)];
    o->kind = Kind::Spotlight; o->width = 0; o->opacity = 0.6f; o->shapeStyle = 1; o->shadow = false;
    o = &s[size_t(Tool::Magnify)];
    o->kind = Kind::Magnify; o->strokeColor = 0xFF424242; o->width = 3.0f; o->shapeStyle = 2; o->zoom = 2.0f;
    // Fill and Erase draw no object, so their entries keep the default kind and differ only in
    // this colour and this width.
    s[size_t(Tool::Fill)].fillColor = 0xFF1E88E5;
    s[size_t(Tool::Erase)].width = 24.0f;
    return s;
}

void continueStepsOf(ToolState& tools, const Document& doc)
{
    tools.style(Tool::Step).stepNumber = nextStepNumber(doc.objects);
}

Obj newObjectForTool(const ToolState& tools, Tool tool, QPointF press)
{
    Obj o = tools.style(tool);
    const int kind = kindOfTool(tool);
    if (kind >= 0)
        o.kind = kindFromNumber(uint32_t(kind));
    o.x1 = o.x2 = float(press.x());
    o.y1 = o.y2 = float(press.y());
    o.cx = o.cy = 0;
    o.hasControl = false;
    o.text.clear();
    // Copying an Obj shares its cache and picture, so without these resets the new object would
    // hold the same ones as the style.
    o.blurCache.reset();
    o.image.reset();
    o.points.clear();
    if (o.kind == Kind::Pen)
        o.points.push_back({float(press.x()), float(press.y())});
    // A style number of 0 or -3 becomes 1, while 7 stays 7.
    if (o.kind == Kind::Step)
        o.stepNumber = std::max<int32_t>(1, tools.style(Tool::Step).stepNumber);
    return o;
}

int placeNewObject(Document& doc, const ToolState& tools, QPointF press)
{
    if (!isObjectTool(tools.tool))
        return -1;
    // Appending may move the vector's storage, so references to earlier objects must not be used
    // after this; the index stays good.
    doc.objects.push_back(newObjectForTool(tools, tools.tool, press));
    const int index = int(doc.objects.size()) - 1;
    doc.selection.assign(1, index);
    return index;
}
