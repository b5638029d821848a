#!/usr/bin/env bash
# The canvas under the mouse (canvas_bench) twice: on Qt's offscreen platform (painting alone) and
# through the real display path, xcb on a private 1920×1080 Xvfb, where every frame's pixels go to
# the X server and are waited for. The pen's and the drags' p99 per-frame times are what a user
# feels; the xcb figures are the ones to quote. Each run prints the load average.
#
#   bench/editor/run_canvas_bench.sh BUILD_DIR [rounds]
#
# rounds (default 1): offscreen and xcb runs alternate this many times.
set -eu
build=${1:?usage: run_canvas_bench.sh BUILD_DIR [rounds]}
rounds=${2:-1}
bench=$build/bench/editor/canvas_bench
[ -x "$bench" ] || { echo "build first: cmake --build $build --target canvas_bench" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "needs Xvfb" >&2; exit 1; }
. "$(dirname "$0")/../screen.sh"
work=$(mktemp -d)
cleanup() { stop_screen; rm -rf "$work"; }
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/rt XDG_CONFIG_HOME=$work/cfg
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
start_screen 1920x1080
fail=0
for ((r = 0; r < rounds; r++)); do
  echo "--- offscreen (painting only)"
  QT_QPA_PLATFORM=offscreen "$bench" || fail=1
  echo "--- xcb on Xvfb $DISPLAY (through the display)"
  QT_QPA_PLATFORM=xcb "$bench" || fail=1
done
exit $fail
