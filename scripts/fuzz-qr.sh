#!/usr/bin/env bash
# Builds the QR reader's libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and fuzzes it, starting from the kept corpus fuzz/corpus/qr/ and from real symbols that
# fuzz/qr_fuzz_seeds.cpp writes.
#
#   scripts/fuzz-qr.sh [seconds [libFuzzer options...]]
#                                  fuzz (default 600 s); new inputs go to $OUT/corpus and crashing
#                                  or slow ones to $OUT/crash-* / $OUT/timeout-*
#   scripts/fuzz-qr.sh --merge     minimise fuzz/corpus/qr/ together with $OUT/corpus (libFuzzer
#                                  -merge=1: the fewest inputs that keep all coverage); files
#                                  named regress-* are kept whatever their coverage
#
# A crashing input, once fixed, goes into fuzz/corpus/qr/ as regress-<what it broke>, so every
# replay of the corpus checks that the fault stays fixed. $OUT defaults to /tmp/orvello-fuzz-qr.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${OUT:-/tmp/orvello-fuzz-qr}
cxx=${CLANGXX:-clang++-14}
kept=$root/fuzz/corpus/qr
opts=(-max_len=12000 -timeout=10 -rss_limit_mb=2048)
mkdir -p "$out/corpus" "$out/seeds" "$kept"
src=("$root/src/recognition/QrReader.cpp" "$root/src/recognition/QrTables.cpp")
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I"$root/src" -I"$root/fuzz" \
  "$root/fuzz/qr_fuzz.cpp" "${src[@]}" -o "$out/qr_fuzz"
"$cxx" -std=c++20 -O1 -I"$root/src" -I"$root/fuzz" $(pkg-config --cflags qrcodegencpp) \
  "$root/fuzz/qr_fuzz_seeds.cpp" "${src[@]}" $(pkg-config --libs qrcodegencpp) -o "$out/qr_fuzz_seeds"
"$out/qr_fuzz_seeds" "$out/seeds"
cd "$out"

if [ "${1:-}" = --merge ]; then
  rm -rf merged && mkdir merged
  ./qr_fuzz -merge=1 "${opts[@]}" merged "$kept" corpus seeds
  find "$kept" -maxdepth 1 -type f ! -name 'regress-*' -delete
  # Merged inputs are named by their SHA-1; drop those that only repeat a regression file.
  for f in "$kept"/regress-*; do
    [ -e "$f" ] && rm -f "merged/$(sha1sum <"$f" | cut -d' ' -f1)"
  done
  cp merged/* "$kept"/
  echo "fuzz/corpus/qr: $(find "$kept" -type f | wc -l) files, $(du -sh "$kept" | cut -f1)"
  exit 0
fi

secs=${1:-600}
shift || true
exec ./qr_fuzz -max_total_time="$secs" "${opts[@]}" -print_final_stats=1 -artifact_prefix="$out/" "$@" \
  corpus "$kept" seeds
