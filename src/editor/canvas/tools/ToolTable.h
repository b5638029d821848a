#pragma once
// The static facts of the twenty tools: id, name, key, the object kind they draw, the cursor over
// empty canvas, the status-bar hint and which properties apply. Behaviour lives in the tool
// classes (ToolBehaviours.h); nothing here switches on a tool id.
#include "editor/model/Document.h"
#include "editor/model/ToolState.h"

#include <Qt>
#include <array>
#include <cstdint>
#include <optional>

// Properties a tool or an object kind offers in the properties bar.
struct Prop {
    static constexpr uint32_t StrokeColour = 1u << 0;
    static constexpr uint32_t FillColour = 1u << 1;
    static constexpr uint32_t TextColour = 1u << 2;
    static constexpr uint32_t Width = 1u << 3;
    static constexpr uint32_t Opacity = 1u << 4;
    static constexpr uint32_t Shadow = 1u << 5;
    static constexpr uint32_t ShapeStyle = 1u << 6;
    static constexpr uint32_t Heads = 1u << 7;        // start/end heads and tapering
    static constexpr uint32_t Dash = 1u << 8;
    static constexpr uint32_t Font = 1u << 9;         // family, size, bold, italic
    static constexpr uint32_t StepStyle = 1u << 10;   // numbering style and next number
    static constexpr uint32_t Stamp = 1u << 11;
    static constexpr uint32_t BlurMode = 1u << 12;
    static constexpr uint32_t Strength = 1u << 13;
    static constexpr uint32_t LensZoom = 1u << 14;
    static constexpr uint32_t Tolerance = 1u << 15;
    static constexpr uint32_t Contiguous = 1u << 16;
    static constexpr uint32_t EraseTarget = 1u << 17;
    static constexpr uint32_t CutDirection = 1u << 18;
    static constexpr uint32_t CutEdge = 1u << 19;
    static constexpr uint32_t SelectionShape = 1u << 20;
};

// Which tool class handles the pointer for a tool.
enum class ToolClass { Move, Draw, Fill, Erase, Select, Wand, Crop, CutOut, Pick };

struct ToolInfo {
    Tool id;
    const char* name;
    char key;                   // upper-case letter, typed without modifiers (Shift allowed)
    int kind;                   // object kind drawn, -1 for none
    ToolClass toolClass;
    Qt::CursorShape cursor;     // over empty canvas
    const char* hint;
    uint32_t props;             // Prop bits
};
extern const std::array<ToolInfo, kToolCount> kTools;

// The tool whose key is `qtKey` (Qt::Key_A…Qt::Key_Z), or nothing.
std::optional<Tool> toolForKey(int qtKey);
// The properties an object of `kind` offers, in one place for the properties bar, the tools and
// style copying.
uint32_t propertiesOfKind(Kind kind);
inline const ToolInfo& toolInfo(Tool tool) { return kTools[size_t(tool)]; }
