#!/usr/bin/env bash
# Full-screen copy speed on 1920×1080 and 3840×2160 Xvfb displays showing a screenshot-like
# picture: orv_grab_bench, and for comparison scrot and maim when they are installed (those two
# also start a process and write a PNG file, so they are the end-to-end figure).
#
#   bench/capture/run_capture_bench.sh BUILD_DIR [count]
set -eu
build=${1:?usage: run_capture_bench.sh BUILD_DIR [count]}
count=${2:-30}
tool=$build/bench/capture/orv_grab_bench
[ -x "$tool" ] || { echo "build orv_grab_bench first: cmake --build $build --target orv_grab_bench" >&2; exit 1; }
command -v convert >/dev/null && command -v display >/dev/null || { echo "needs ImageMagick (convert, display)" >&2; exit 1; }
. "$(dirname "$0")/../screen.sh"
work=$(mktemp -d)
cleanup() { stop_screen; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT


median() { sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%.1f", m}'; }

time_tool() { # name, command...
  local name=$1; shift
  command -v "$1" >/dev/null || { echo "$name: not installed"; return; }
  local runs=() i s e
  for i in 1 2 3 4 5 6 7; do
    s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N)
    runs+=("$(( (e - s) / 1000 ))")
  done
  printf '%-38s median %8s ms   (7 runs, process start + grab + PNG file)\n' "$name" \
    "$(printf '%s\n' "${runs[@]}" | awk '{print $1/1000}' | median)"
}

for size in 1920x1080 3840x2160; do
  w=${size%x*}; h=${size#*x}
  desktop_picture "$w" "$h" "$work/desktop.png"
  start_screen "$size" "$work/desktop.png"
  echo "== $size"
  "$tool" "$count"
  time_tool "scrot" scrot -o "$work/scrot.png"
  time_tool "maim" maim "$work/maim.png"
  stop_screen
done
