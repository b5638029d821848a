#!/usr/bin/env bash
# Builds the project-file fuzzer with clang's libFuzzer and AddressSanitizer and runs it.
#   scripts/fuzz-project.sh [seconds] [extra libFuzzer options...]
# Work files go to ${FUZZ_DIR:-/tmp/orvello-fuzz-project}: the binary, the corpus and any crash
# inputs (crash-*, timeout-*, oom-*). Copy a crash into tests/editor/project/data/regressions/
# once it is fixed, so the unit tests keep reading it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-120}
shift || true
work=${FUZZ_DIR:-/tmp/orvello-fuzz-project}
mkdir -p "$work/corpus"
cxx=${CXX_FUZZ:-clang++-14}
command -v "$cxx" >/dev/null || cxx=clang++

"$cxx" -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root/src" $(pkg-config --cflags Qt6Core Qt6Gui libdeflate) \
  "$root/fuzz/project_fuzz.cpp" \
  "$root"/src/editor/project/*.cpp "$root"/src/editor/model/*.cpp \
  "$root/src/common/Raster.cpp" "$root/src/common/ImageFiles.cpp" "$root/src/common/PngWriter.cpp" \
  $(pkg-config --libs Qt6Core Qt6Gui libdeflate) -o "$work/project_fuzz"

# Seeds: a few valid projects, plus the regression inputs kept with the tests.
ORV_FUZZ_WRITE_SEEDS="$work/corpus" "$work/project_fuzz" -runs=0 "$work/corpus" >/dev/null 2>&1 || true
cp -n "$root"/tests/editor/project/data/regressions/* "$work/corpus/" 2>/dev/null || true

cd "$work"
export QT_QPA_PLATFORM=offscreen
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1} \
  "$work/project_fuzz" -max_total_time="$secs" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 \
  -max_len=65536 "$@" "$work/corpus"
