/*
 * Keeps one shared hook table, built empty on first use.
 */
#include "editor/window/EditorHooks.h"

EditorHooks& editorHooks()
{
    static EditorHooks hooks;
    return hooks;
}
