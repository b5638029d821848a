#pragma once
// One-shot commands for scripts and tests ("--convert", "--capture", "--read-qr", "--make-qr", "--ocr").
// They run without the single-instance lock and without windows, and return the exit code.
#include <QStringList>

int RunToolCommand(int argc, char** argv, const QStringList& args);
