#pragma once
// The private role "--crash-dialog <crash-log-path>" started by the crash reporter: shows the
// error message box and returns the exit code (0, or 2 when the path argument is missing).
// Creates the application object when there is none.
int RunCrashDialog(int argc, char** argv);
