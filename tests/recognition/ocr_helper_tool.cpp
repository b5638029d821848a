// The "/ocr IN OUT" role without the rest of the program.
#include "recognition/Ocr.h"

#include <QString>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 4;
    return RunOcrProcess(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
}
