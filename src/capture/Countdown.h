#pragma once
// The countdown before a delayed capture: a small round window on the monitor under the cursor
// that counts the seconds down. It never takes the keyboard or the mouse, so the user can open a
// menu meanwhile; Esc, watched as a global key for the run, cancels.
class ScreenPlatform;

// Modal countdown window; false when cancelled. Fewer than 1 second returns true at once.
bool RunCountdown(int seconds);
// The same, waiting for the platform's display to hide the window before returning (none: a
// platform made for the run). Esc is taken through the session's hotkeys (CreateHotkeyRegistrar).
bool RunCountdown(int seconds, ScreenPlatform* platform);
