// libFuzzer target for the QR reader: built by fuzz/CMakeLists.txt, run by scripts/fuzz.sh qr SECONDS.
#include "qr_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunQrFuzzInput(data, size);
    return 0;
}
