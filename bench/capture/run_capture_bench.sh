#!/usr/bin/env bash
# Full-screen copy speed on 1920×1080 and 3840×2160 Xvfb displays showing a screenshot-like
# picture (orv_grab_bench: the grab alone), and on the 1920×1080 one the frames per second of a
# recording's frame source (orv_frame_bench, Google Benchmark: medians of 5 runs). The end-to-end
# command against scrot, maim and flameshot is bench/capture_cli.
#
#   bench/capture/run_capture_bench.sh BUILD_DIR [count]
set -eu
build=${1:?usage: run_capture_bench.sh BUILD_DIR [count]}
count=${2:-30}
tool=$build/bench/capture/orv_grab_bench
frames=$build/bench/capture/orv_frame_bench
[ -x "$tool" ] || { echo "build orv_grab_bench first: cmake --build $build --target orv_grab_bench" >&2; exit 1; }
command -v convert >/dev/null && command -v display >/dev/null || { echo "needs ImageMagick (convert, display)" >&2; exit 1; }
. "$(dirname "$0")/../screen.sh"
work=$(mktemp -d)
cleanup() { stop_screen; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

for size in 1920x1080 3840x2160; do
  w=${size%x*}; h=${size#*x}
  desktop_picture "$w" "$h" "$work/desktop.png"
  start_screen "$size" "$work/desktop.png"
  echo "== $size"
  "$tool" "$count"
  if [ "$size" = 1920x1080 ]; then
    if [ -x "$frames" ]; then
      "$frames" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
    else
      echo "orv_frame_bench is not built (it needs Google Benchmark): frame source figures skipped"
    fi
  fi
  stop_screen
done
