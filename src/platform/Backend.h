#pragma once
// Which window-system backend this session's platform seams use (the screen, the hotkeys).
// ORVELLO_PLATFORM=null or =x11 forces a choice; otherwise X11 when DISPLAY is set. Each seam
// still falls back to its null implementation, with a warning, when X11 cannot be opened.
enum class PlatformBackend { X11, Null };
PlatformBackend ChosenBackend();
