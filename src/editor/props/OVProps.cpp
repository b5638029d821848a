/*
 * Constructs the properties bar as a widget that keeps references to its editor and canvas and has
 * a fixed height.
 */
#include "editor/props/OVProps.h"

#include "editor/canvas/Canvas.h"

OVProps::OVProps(Editor& doc, OVCanvas& canvas, QWidget* parent) : QWidget(parent), doc_(doc), canvas_(canvas)
{
    setObjectName(QStringLiteral("OVProps"));
}

OVProps::~OVProps() = default;

void OVProps::refreshProperties() {}

void OVProps::applyTheme(bool) {}

int OVProps::barHeight(int) const { return 46; }
