#!/usr/bin/env bash
# Frames per second of a 1920 × 1080 frame source (orv_frame_bench, Google Benchmark) on a
# 1920 × 1080 Xvfb showing a desktop-like picture; medians of 5 runs.
#
#   bench/capture/run_frame_bench.sh BUILD_DIR [extra benchmark arguments]
set -eu
build=${1:?usage: run_frame_bench.sh BUILD_DIR [benchmark arguments]}
shift
tool=$build/bench/capture/orv_frame_bench
[ -x "$tool" ] || { echo "build orv_frame_bench first (needs Google Benchmark): cmake --build $build --target orv_frame_bench" >&2; exit 1; }
command -v convert >/dev/null && command -v display >/dev/null || { echo "needs ImageMagick (convert, display)" >&2; exit 1; }
. "$(dirname "$0")/../screen.sh"
work=$(mktemp -d)
cleanup() { stop_screen; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

desktop_picture 1920 1080 "$work/desktop.png"
start_screen 1920x1080 "$work/desktop.png"
"$tool" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
