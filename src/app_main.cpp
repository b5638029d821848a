// The full program, started by the `orvello` launcher (or directly).
#include "app/Startup.h"

int main(int argc, char** argv)
{
    return RunOrvello(argc, argv);
}
