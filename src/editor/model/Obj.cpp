/*
 * Stamp names in the order of Obj::stamp values; reordering them renames existing stamps.
 */
#include "editor/model/Obj.h"

const char* const kStampNames[kStampCount] = {
    "Check", "Cross", "Warning", "Info", "Question", "Star", "Heart", "Plus",
    "Minus", "Pointer", "Click", "Flag", "Pin", "NEW badge", "Thumbs up", "Idea",
};
