#pragma once
// The program is two files: `orvello`, a small launcher that finishes the quickest commands
// itself, and the full program beside it, which it becomes (same process) for everything else.

// Replaces this process with the full program, passing `argv` on unchanged. Returns only when
// the full program cannot be started, with an exit code after printing why.
int ExecFullProgram(char** argv);
