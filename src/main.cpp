// The `orvello` command: the quick capture command and handing a file to the running instance are
// finished here without the GUI libraries; everything else is handed to the full program.
#include "capture/quick/QuickCapture.h"
#include "platform/quick/FullProgram.h"
#include "platform/quick/QuickHandOver.h"

int main(int argc, char** argv)
{
    QuickCaptureRequest quick;
    if (ParseQuickCapture(argc, argv, quick) && RunQuickCapture(quick))
        return 0;
    if (TryQuickHandOver(argc, argv))
        return 0;
    return ExecFullProgram(argv);
}
