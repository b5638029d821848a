#pragma once
// The program's entry: picks the process's role from the command line and runs it.
int RunOrvello(int argc, char** argv);
