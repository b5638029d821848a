#include "editor/model/Obj.h"

namespace {

const char* const kKindNames[kKindCount] = {
    "Arrow", "Line", "Shape", "Callout", "Text", "Step",
    "Stamp", "Pen", "Blur", "Spotlight", "Magnify", "Image",
};

} // namespace

const char* kindName(Kind kind)
{
    return kKindNames[kindNumber(kind) < uint32_t(kKindCount) ? kindNumber(kind) : kindNumber(Kind::Image)];
}

const char* const kStampNames[kStampCount] = {
    "Check", "Cross", "Warning", "Info", "Question", "Star", "Heart", "Plus",
    "Minus", "Pointer", "Click", "Flag", "Pin", "NEW badge", "Thumbs up", "Idea",
};
