#include "app/Startup.h"
int RunOrvello(int, char**) { return 0; }
