#pragma once
// Command-line access to the QR tools, for scripts and tests:
//   --read-qr IMAGE                      prints the code's text; 0 read, 1 no code, 2 unreadable file
//   --make-qr TEXT OUT.png [--module N]  writes the QR picture (N pixels per module, default 10);
//                                        0 written, 1 text too long, 2 bad arguments or write error
#include <QStringList>

// Runs the command in `args` (without the program name) and returns the process exit code.
// Output goes to stdout, messages to stderr.
int RunQrCommand(const QStringList& args);
