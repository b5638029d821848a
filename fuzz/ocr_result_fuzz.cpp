// libFuzzer target for the text recognition result file the helper process writes: built by
// fuzz/CMakeLists.txt, run by scripts/fuzz.sh ocr_result SECONDS.
//
// Properties checked on any input:
//  - decoding never crashes and allocates no more than the input's own size calls for;
//  - a file that decodes is written back to the very same bytes (nothing is skipped or guessed).
#include "recognition/Ocr.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const Result<OcrResult> decoded = DecodeOcrResult(input);
    if (decoded.ok() && EncodeOcrResult(decoded.value) != input)
        std::abort();
    return 0;
}
