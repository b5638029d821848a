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
work=$(mktemp -d)
xpid=
cleanup() { [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# A desktop-like picture: a soft background, a photo-like area, flat "windows" with rows of
# small dark marks standing in for text.
picture() {
  local w=$1 h=$2 out=$3 draw="" x y
  for ((y = h / 5; y < h * 4 / 5; y += 18)); do
    for ((x = w / 2 + 40; x < w - 80; x += 37 + (x * 7 + y) % 23)); do
      draw+="rectangle $x,$y $((x + 12 + (x + y) % 20)),$((y + 9)) "
    done
  done
  convert -size "${w}x${h}" gradient:'#dde4ec-#9fb0c4' \
    \( -size "$((w / 3))x$((h / 2))" plasma:fractal -blur 0x1 \) -geometry "+$((w / 12))+$((h / 6))" -composite \
    -fill '#fafafa' -draw "rectangle $((w / 2)),$((h / 6)) $((w - 40)),$((h * 5 / 6))" \
    -fill '#2b2f36' -draw "$draw" \
    -fill '#3b6fd8' -draw "rectangle 0,$((h - 40)) $w,$h" "$out"
}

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
  picture "$w" "$h" "$work/desktop.png"
  fifo=$work/fd; mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -noreset -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
  xpid=$!
  read -r -t 30 num <"$fifo"; rm -f "$fifo"
  export DISPLAY=:$num
  display -window root "$work/desktop.png" || true # sets the root background, then exits non-zero
  echo "== $size"
  "$tool" "$count"
  time_tool "scrot" scrot -o "$work/scrot.png"
  time_tool "maim" maim "$work/maim.png"
  kill "$xpid"; wait "$xpid" 2>/dev/null || true; xpid=
done
