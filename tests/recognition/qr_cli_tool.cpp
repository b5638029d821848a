/*
 * Passes the arguments, without the program name, to RunQrCommand and returns its code.
 */
#include "recognition/QrCli.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return RunQrCommand(args);
}
