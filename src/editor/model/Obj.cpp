#include "editor/model/Obj.h"

const char* const kKindNames[kKindCount] = {
    "Arrow", "Line", "Shape", "Callout", "Text", "Step",
    "Stamp", "Pen", "Blur", "Spotlight", "Magnify", "Image",
};

const char* const kStampNames[kStampCount] = {
    "Check", "Cross", "Warning", "Info", "Question", "Star", "Heart", "Plus",
    "Minus", "Pointer", "Click", "Flag", "Pin", "NEW badge", "Thumbs up", "Idea",
};
