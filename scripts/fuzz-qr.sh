#!/usr/bin/env bash
# Builds the QR reader's libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer),
# seeds a corpus with real symbols and fuzzes for the given number of seconds (default 180).
# Crashing inputs land in $OUT/crash-*; copy them to tests/recognition/data/ as regression fixtures.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-180}
out=${OUT:-/tmp/orvello-fuzz-qr}
cxx=${CLANGXX:-clang++-14}
mkdir -p "$out/corpus"
src=("$root/src/recognition/QrReader.cpp" "$root/src/recognition/QrTables.cpp")
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I"$root/src" -I"$root/fuzz" \
  "$root/fuzz/qr_fuzz.cpp" "${src[@]}" -o "$out/qr_fuzz"
"$cxx" -std=c++20 -O1 -I"$root/src" -I"$root/fuzz" $(pkg-config --cflags qrcodegencpp) \
  "$root/fuzz/qr_fuzz_seeds.cpp" "${src[@]}" $(pkg-config --libs qrcodegencpp) -o "$out/qr_fuzz_seeds"
"$out/qr_fuzz_seeds" "$out/corpus"
cd "$out"
exec ./qr_fuzz -max_total_time="$secs" -max_len=12000 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" corpus
