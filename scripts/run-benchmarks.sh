#!/usr/bin/env bash
# Builds and runs every benchmark program under bench/.
#
# Usage: scripts/run-benchmarks.sh [builddir] [name-filter]
#
# A benchmark is any executable declared with add_executable() in bench/<folder>/CMakeLists.txt;
# adding a new folder there is all it takes to have it built and run here. Extra arguments for a
# program go in BENCH_ARGS_<program> (for example BENCH_ARGS_png_bench="--rounds 11").
# Programs run one after another, never in parallel, so they do not disturb each other's timings.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
filter="${2:-}"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

# folder<TAB>program for every benchmark program.
mapfile -t benches < <(
  for list in "$root"/bench/*/CMakeLists.txt; do
    [ -f "$list" ] || continue
    folder="$(basename "$(dirname "$list")")"
    sed -n 's/^[[:space:]]*add_executable([[:space:]]*\([A-Za-z0-9_.+-]*\).*/\1/p' "$list" |
      while read -r prog; do printf '%s\t%s\n' "$folder" "$prog"; done
  done | { if [ -n "$filter" ]; then grep -- "$filter" || true; else cat; fi; })

if [ ${#benches[@]} = 0 ]; then
  echo "No benchmarks found under $root/bench${filter:+ matching '$filter'}."
  exit 0
fi

targets=()
for b in "${benches[@]}"; do targets+=("${b#*$'\t'}"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

failed=()
for b in "${benches[@]}"; do
  folder="${b%%$'\t'*}"
  prog="${b#*$'\t'}"
  exe="$build/bench/$folder/$prog"
  argsvar="BENCH_ARGS_${prog//[^A-Za-z0-9_]/_}"
  echo
  echo "=== $folder/$prog ==="
  # shellcheck disable=SC2086  # the extra arguments are meant to be split into words
  if ! "$exe" ${!argsvar:-}; then
    failed+=("$prog")
  fi
done

if [ ${#failed[@]} != 0 ]; then
  echo
  echo "Failed: ${failed[*]}"
  exit 1
fi
