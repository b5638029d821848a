#!/usr/bin/env bash
# Builds and runs every benchmark under bench/, one after another (never in parallel, so they do
# not disturb each other's timings).
#
# Usage: scripts/run-benchmarks.sh [builddir] [folder-filter]
#
# Each bench/<folder>/ is one benchmark:
#   - its programs are the add_executable() targets in its CMakeLists.txt (if it has one); those
#     that the build configured (some need optional packages) are built;
#   - if the folder has run_*.sh scripts, each is run as `script BUILD_DIR` (for benchmarks that
#     need displays, other tools or several steps); otherwise each program is run directly, with
#     extra arguments from BENCH_ARGS_<program> if set (e.g. BENCH_ARGS_png_bench="--rounds 11").
# Adding a folder is all it takes to have a new benchmark built and run here. bench/README.md has the
# rules every comparison with another tool follows (peers at their best, interleaved runs, medians,
# load averages, complete files, screenshot-like and photo-like content).
#
# No benchmark uses the caller's display, so `make bench` works on a machine without one:
# programs run directly get Qt's offscreen platform, and a benchmark that needs an X server has
# a run script that starts its own Xvfb (bench/screen.sh), as the GUI tests do.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
filter="${2:-}"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
known_targets="$(cmake --build "$build" --target help 2>/dev/null)"
has_target() { grep -qE "(^|[[:space:]])$1(:|[[:space:]]|$)" <<<"$known_targets"; }

failed=()
ran=0
for dir in "$root"/bench/*/; do
  dir="${dir%/}"
  folder="$(basename "$dir")"
  list="$dir/CMakeLists.txt"
  scripts=("$dir"/run_*.sh)
  [ -f "$list" ] || [ -e "${scripts[0]}" ] || continue
  [ -n "$filter" ] && [[ "$folder" != *"$filter"* ]] && continue

  # A folder with only run scripts benchmarks the program itself (`make bench` built it).
  progs=()
  if [ -f "$list" ]; then
    while read -r prog; do
      [ -z "$prog" ] && continue
      if has_target "$prog"; then
        progs+=("$prog")
      else
        echo "bench/$folder: $prog is not configured in $build (missing optional package?), skipped"
      fi
    done < <(sed -n 's/^[[:space:]]*add_executable([[:space:]]*\([A-Za-z0-9_.+-]*\).*/\1/p' "$list")
    [ ${#progs[@]} = 0 ] && continue
  fi

  echo
  echo "=== bench/$folder ==="
  if [ ${#progs[@]} != 0 ] && ! cmake --build "$build" -j "$(nproc)" --target "${progs[@]}"; then
    failed+=("$folder (build)")
    continue
  fi
  ran=$((ran + 1))
  if [ -e "${scripts[0]}" ]; then
    for s in "${scripts[@]}"; do
      echo "--- $(basename "$s") $build"
      bash "$s" "$build" || failed+=("$folder/$(basename "$s")")
    done
  else
    for prog in "${progs[@]}"; do
      argsvar="BENCH_ARGS_${prog//[^A-Za-z0-9_]/_}"
      echo "--- $prog ${!argsvar:-}"
      # shellcheck disable=SC2086  # the extra arguments are meant to be split into words
      QT_QPA_PLATFORM=offscreen "$build/bench/$folder/$prog" ${!argsvar:-} || failed+=("$folder/$prog")
    done
  fi
done

echo
if [ "$ran" = 0 ]; then
  echo "No benchmarks found under $root/bench${filter:+ matching '$filter'}."
fi
if [ ${#failed[@]} != 0 ]; then
  echo "Failed: ${failed[*]}"
  exit 1
fi
