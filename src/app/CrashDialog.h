#pragma once
// The private role "--crash-dialog <crash-log-path>" started by the crash reporter: shows the
// error message box and returns the exit code (0, or 2 when the path argument is missing).
// Creates the application object when there is none. The crash reporter starts it detached from
// the crashed program's terminal and output. Where no box can be seen (no display, or an
// offscreen platform) it returns 0 at once instead of waiting for a click that cannot come.
int RunCrashDialog(int argc, char** argv);
