#pragma once
// The tools of one editor window: which tool is current and the style each tool gives the objects
// it draws. The window owns this state and hands it to its canvas tools and its properties bar;
// the document knows nothing of tools, so a document swapped into the window keeps them.
#include "editor/model/Obj.h"

#include <QPointF>
#include <array>
#include <cstdint>
#include <optional>

struct Document;

// The twenty tools, in tools-bar order. Settings, saved styles and messages store a tool as its
// number (toolNumber / toolFromNumber); everything else uses the enum.
enum class Tool : int32_t {
    Move,
    Arrow,
    Line,
    Shape,
    Callout,
    Text,
    Step,
    Stamp,
    Highlight,
    Pen,
    Blur,
    Spotlight,
    Magnify,
    Fill,
    Erase,
    Selection,
    Wand,
    Crop,
    CutOut,
    Eyedropper,
};
constexpr int kToolCount = 20;

constexpr int toolNumber(Tool tool) { return int(tool); }
// The tool numbered `number`, or nothing for a number outside 0–19.
constexpr std::optional<Tool> toolFromNumber(int number)
{
    if (number < 0 || number >= kToolCount)
        return std::nullopt;
    return Tool(number);
}

// The object kind a tool draws, or -1 for Move and the pixel tools.
int kindOfTool(Tool tool);
// True for the twelve tools that create objects (Arrow to Magnify).
constexpr bool isObjectTool(Tool tool) { return tool >= Tool::Arrow && tool <= Tool::Magnify; }

// The per-tool styles of a new editor: the Obj defaults with each tool's differences applied.
std::array<Obj, kToolCount> defaultToolStyles();

struct ToolState {
    Tool tool = Tool::Arrow;
    std::array<Obj, kToolCount> styles = defaultToolStyles();

    Obj& style(Tool t) { return styles[size_t(t)]; }
    const Obj& style(Tool t) const { return styles[size_t(t)]; }
    Obj& currentStyle() { return style(tool); }
    const Obj& currentStyle() const { return style(tool); }
};

// Steps continue after the document's largest step number: the Step tool's next number for a
// document the window takes (opened, delivered with objects, brought back from the library).
void continueStepsOf(ToolState& tools, const Document& doc);

// A new object for `tool` pressed at `press`: a copy of the tool's style with the tool's kind,
// both points at the press, no control point, text or cache; a Pen holds the press as its only
// point; a Step takes max(1, the Step tool's stepNumber). Only for object tools.
Obj newObjectForTool(const ToolState& tools, Tool tool, QPointF press);
// Appends newObjectForTool(current tool) to `doc` and makes it the only selected object; returns
// its index, or -1 when the current tool does not create objects. Recording undo is the caller's
// job.
int placeNewObject(Document& doc, const ToolState& tools, QPointF press);
