#pragma once
// Whether a clipboard manager runs on this X display: a program that owns the CLIPBOARD_MANAGER
// selection and takes the clipboard's contents over from a program that ends (the freedesktop
// SAVE_TARGETS convention, which Qt's X11 clipboard follows when the application object ends).
// False without an X11 display.
bool ClipboardManagerRuns();
