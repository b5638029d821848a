#!/usr/bin/env bash
# Time from starting `orvello capture.png` (a 3840×2160 PNG) to the editor window's first complete
# paint, with the program cold (no instance running) and with it already running (the second start
# hands the path over), beside `ksnip capture.png` when ksnip is installed.
#   editor_open_bench.sh BUILD [RUNS]
# Orvello's end is its own trace line "editor-painted" (ORVELLO_TRACE); the peer's is the moment
# its window with the picture's name is mapped (xdotool), which comes no later than its first paint,
# so the comparison favours the peer. Medians of RUNS runs (default 7) on a private Xvfb.
set -u
# A session bus of its own: without one, toolkit programs wait for D-Bus calls to time out.
if [ -z "${ORV_BENCH_BUS:-}" ] && command -v dbus-run-session >/dev/null 2>&1; then
  ORV_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
BUILD=${1:?usage: editor_open_bench.sh BUILD [RUNS]}
RUNS=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../screen.sh"
ORVELLO=$(cd "$BUILD" && pwd)/orvello
[ -x "$ORVELLO" ] || { echo "no $ORVELLO" >&2; exit 1; }
work=$(mktemp -d)
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
primary=
cleanup() { [ -n "$primary" ] && kill "$primary" 2>/dev/null; stop_screen; rm -rf "$work"; }
trap cleanup EXIT
start_screen 1920x1080 || exit 1
pic=$work/capture.png
desktop_picture 3840 2160 "$pic"

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "nan"; else print (NR % 2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
# The launcher becomes the full program in place (exec), so one pid is the whole program.
# Milliseconds from the monotonic start second $1 to the first "editor-painted" line in $2.
painted_ms() {
  local start=$1 trace=$2
  for _ in $(seq 1 600); do
    local t; t=$(awk '$5 == "editor-painted" {print $3; exit}' "$trace" 2>/dev/null)
    [ -n "$t" ] && { awk -v a="$start" -v b="$t" 'BEGIN {printf "%.1f\n", (b - a) * 1000}'; return 0; }
    sleep 0.01
  done
  echo nan
}
mono() { python3 -c 'import time; print("%.6f" % time.clock_gettime(time.CLOCK_MONOTONIC))'; }

cold=() warm=() peer=()
for i in $(seq 1 "$RUNS"); do
  # Cold: nothing runs; the start opens the picture as the primary instance.
  trace=$work/cold$i.trace; : >"$trace"
  start=$(mono)
  ORVELLO_TRACE=$trace "$ORVELLO" "$pic" >/dev/null 2>&1 &
  pid=$!
  cold+=("$(painted_ms "$start" "$trace")")
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/OrvelloSingleInstance.socket" ] || break; sleep 0.05; done
done

# Warm: one running instance (in the tray) receives every path.
trace=$work/warm.trace; : >"$trace"
ORVELLO_TRACE=$trace "$ORVELLO" /tray >/dev/null 2>&1 &
primary=$!
for _ in $(seq 1 200); do [ -S "$XDG_RUNTIME_DIR/OrvelloSingleInstance.socket" ] && break; sleep 0.05; done
sleep 1
for i in $(seq 1 "$RUNS"); do
  : >"$trace"
  start=$(mono)
  "$ORVELLO" "$pic" >/dev/null 2>&1
  warm+=("$(painted_ms "$start" "$trace")")
done
kill "$primary" 2>/dev/null; wait "$primary" 2>/dev/null; primary=

if command -v ksnip >/dev/null 2>&1; then
  for i in $(seq 1 "$RUNS"); do
    start=$(now)
    ksnip "$pic" >/dev/null 2>&1 &
    pid=$!
    if xdotool search --sync --onlyvisible --name "capture" >/dev/null 2>&1; then
      peer+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN {printf "%.1f\n", (b - a) * 1000}')")
    fi
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  done
fi

c=$(printf '%s\n' "${cold[@]}" | median)
w=$(printf '%s\n' "${warm[@]}" | median)
echo "editor open, 3840x2160 PNG, median of $RUNS"
echo "  orvello cold:    $c ms   (${cold[*]})"
echo "  orvello running: $w ms   (${warm[*]})"
if [ ${#peer[@]} -gt 0 ]; then
  p=$(printf '%s\n' "${peer[@]}" | median)
  echo "  ksnip:           $p ms   (${peer[*]})"
  awk -v c="$c" -v w="$w" -v p="$p" 'BEGIN {printf "  ratio cold/ksnip %.2f, running/ksnip %.2f\n", c / p, w / p}'
else
  echo "  ksnip: not installed (apt-get install -y ksnip)"
fi
