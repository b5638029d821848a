#!/usr/bin/env bash
# The region overlay's time to first paint on 1920×1080 and 3840×2160 Xvfb displays.
#   bench/overlay/run_overlay_bench.sh BUILD_DIR [runs]
set -eu
build=${1:?usage: run_overlay_bench.sh BUILD_DIR [runs]}
runs=${2:-15}
tool=$build/bench/overlay/orv_overlay_bench
. "$(dirname "$0")/../screen.sh"
trap stop_screen EXIT
[ -x "$tool" ] || { echo "build orv_overlay_bench first: cmake --build $build --target orv_overlay_bench" >&2; exit 1; }
for size in 1920x1080 3840x2160; do
  start_screen "$size"
  QT_QPA_PLATFORM=xcb "$tool" "$runs" || echo "$size: failed"
  QT_QPA_PLATFORM=xcb "$tool" 2 --prepare 2>/dev/null | head -1 || echo "$size: failed"
  stop_screen
done
