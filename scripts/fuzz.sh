#!/usr/bin/env bash
# Runs one libFuzzer target for a while, growing its saved corpus with what it finds.
#   scripts/fuzz.sh TARGET SECONDS [extra libFuzzer options...]
# TARGET is project, qr, ini, image, png or ocr_result (fuzz/<TARGET>_fuzz.cpp). The targets are built with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/ (configured on first
# use). New inputs go to build-fuzz/corpus-<TARGET>/, crashes to build-fuzz/crash-<TARGET>/.
# fuzz/corpus/<TARGET>/ is read as the starting corpus and never written: once a crash is fixed,
# minimise and check in what is worth keeping, for example
#   build-fuzz/fuzz/<TARGET>_fuzz -merge=1 fuzz/corpus/<TARGET> build-fuzz/corpus-<TARGET>
# so `make test` replays it from then on (tests fuzz_replay_<TARGET>).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]}
secs=${2:?usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]}
shift 2
build=${FUZZ_BUILD:-$root/build-fuzz}
cc=${FUZZ_CC:-clang-14}
cxx=${FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null || { cc=clang; cxx=clang++; }

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DORVELLO_FUZZ=ON -DORVELLO_TESTS=OFF -DORVELLO_BENCH=OFF
fi
ninja -C "$build" "${target}_fuzz"

work="$build/corpus-$target"
crashes="$build/crash-$target"
mkdir -p "$work" "$crashes"
seeds=()
[ -d "$root/fuzz/corpus/$target" ] && seeds+=("$root/fuzz/corpus/$target")

# Per-target input sizes: pictures and projects need room, settings files do not.
case "$target" in
  project) max_len=65536 ;;
  image) max_len=65536 ;;
  qr) max_len=12000 ;;
  *) max_len=8192 ;;
esac

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
cd "$build"
exec "$build/fuzz/${target}_fuzz" -max_total_time="$secs" -max_len="$max_len" -timeout=20 \
  -rss_limit_mb=2048 -malloc_limit_mb=1024 -artifact_prefix="$crashes/" "$@" "$work" "${seeds[@]}"
