#include "editor/window/OVTools.h"

#include "editor/canvas/Canvas.h"

OVTools::OVTools(Editor& doc, OVCanvas& canvas, QWidget* parent) : QWidget(parent), doc_(doc), canvas_(canvas)
{
    setObjectName(QStringLiteral("OVTools"));
}

OVTools::~OVTools() = default;

void OVTools::refresh() { update(); }
