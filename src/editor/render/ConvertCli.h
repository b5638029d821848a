#pragma once
// `orvello --convert IN OUT`: converts a project or image file into another format without opening
// a window. IN is a project (.orvp) or any image the program can load; OUT's extension chooses the
// format: .png, .jpg/.jpeg, .bmp, .tif/.tiff, .gif, or .orvp (a project that keeps the objects).
// Projects are flattened exactly as saving from the editor does: objects burnt in, the canvas grown
// to fit annotations that reach past the image.
//
// Needs a QGuiApplication (text is laid out with the installed fonts). Errors go to stderr as
// "Couldn't open <path>: <reason>" or "Couldn't save to <path>: <reason>".
#include <QStringList>

// `args` are the words after --convert (a leading "--convert" is skipped). Returns the process exit
// code: 0 on success, 1 when reading or writing failed, 2 for a wrong command line.
int RunConvertCommand(const QStringList& args);
