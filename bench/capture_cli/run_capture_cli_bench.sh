#!/usr/bin/env bash
# End-to-end command-line capture: `orvello --capture full --output x.png` against maim, scrot and
# flameshot on 1920×1080 and 3840×2160 Xvfb displays showing a screenshot-like picture. Each tool
# starts a process, grabs the whole screen and writes a PNG. `orvello` is the launcher, which
# finishes this request without the GUI libraries; `orv-full` is the full program doing the same.
# Prints median wall times, the ratio of each to scrot, and file sizes against scrot's.
# Target: orvello ≤ 0.5× scrot's time with a file ≤ 1.10× scrot's.
#
#   bench/capture_cli/run_capture_cli_bench.sh BUILD_DIR [runs]
#
# Needs Xvfb and ImageMagick; maim, scrot, flameshot and hyperfine are used when installed
# (apt-get install maim scrot flameshot hyperfine). Without hyperfine a plain loop is timed.
set -eu
build=${1:?usage: run_capture_cli_bench.sh BUILD_DIR [runs]}
runs=${2:-21}
orvello=$build/orvello
[ -x "$orvello" ] || { echo "build the program first: cmake --build $build --target orvello" >&2; exit 1; }
command -v convert >/dev/null && command -v display >/dev/null || { echo "needs ImageMagick (convert, display)" >&2; exit 1; }
. "$(dirname "$0")/../screen.sh"
work=$(mktemp -d)
cleanup() { stop_screen; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# Private settings and temporary folders: the benchmark never touches the user's.
export XDG_CONFIG_HOME=$work/cfg XDG_RUNTIME_DIR=$work/rt
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"


median_of() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]}'; }

# Median wall time in ms of a shell command line.
time_cmd() {
  local cmd=$1
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/h.json" "$cmd" >/dev/null 2>&1 || { echo "nan"; return; }
    python3 -c "import json,sys; print('%.1f' % (json.load(open(sys.argv[1]))['results'][0]['median']*1000))" "$work/h.json"
  else
    local i s e
    for ((i = 0; i < 3; i++)); do sh -c "$cmd" >/dev/null 2>&1 || true; done
    for ((i = 0; i < runs; i++)); do
      s=$(date +%s%N); sh -c "$cmd" >/dev/null 2>&1; e=$(date +%s%N)
      echo $(( (e - s) / 1000 ))
    done | awk '{print $1/1000}' | median_of
  fi
}

printf '%-10s %-10s %10s %8s %12s %8s\n' size tool "median ms" "×scrot" "file bytes" "×scrot"
for size in 1920x1080 3840x2160; do
  w=${size%x*}; h=${size#*x}
  desktop_picture "$w" "$h" "$work/desktop.png"
  start_screen "$size" "$work/desktop.png"

  declare -A ms=() bytes=()
  mkdir -p "$work/fs"
  tools=(orvello)
  ms[orvello]=$(time_cmd "$orvello --capture full --output $work/orvello.png")
  bytes[orvello]=$(stat -c %s "$work/orvello.png")
  # For reference: the same command run by the full program, which loads the GUI libraries
  # (what a request the launcher does not finish by itself costs).
  if [ -x "$build/orvello-app" ]; then
    tools+=(orv-full)
    ms[orv-full]=$(time_cmd "$build/orvello-app --capture full --output $work/orvello-full.png")
    bytes[orv-full]=$(stat -c %s "$work/orvello-full.png")
  fi
  if command -v scrot >/dev/null; then
    tools+=(scrot); ms[scrot]=$(time_cmd "scrot -o $work/scrot.png"); bytes[scrot]=$(stat -c %s "$work/scrot.png")
  fi
  if command -v maim >/dev/null; then
    tools+=(maim); ms[maim]=$(time_cmd "maim $work/maim.png"); bytes[maim]=$(stat -c %s "$work/maim.png")
  fi
  if command -v flameshot >/dev/null && command -v dbus-run-session >/dev/null; then
    # flameshot needs a session bus and keeps a daemon on it; each run still starts the client.
    if timeout 60 dbus-run-session -- sh -c "flameshot full -p $work/fs >/dev/null 2>&1" && ls "$work"/fs/*.png >/dev/null 2>&1; then
      tools+=(flameshot)
      ms[flameshot]=$(timeout 600 dbus-run-session -- bash -c "$(declare -f time_cmd median_of); runs=$runs work=$work; time_cmd 'flameshot full -p $work/fs'")
      bytes[flameshot]=$(stat -c %s "$(ls -t "$work"/fs/*.png | head -1)")
    else
      echo "flameshot: did not produce a file on this display, left out" >&2
    fi
  fi
  for t in "${tools[@]}"; do
    rt=-; rb=-
    if [ -n "${ms[scrot]:-}" ]; then
      rt=$(awk -v a="${ms[$t]}" -v b="${ms[scrot]}" 'BEGIN {printf "%.2f", a / b}')
      rb=$(awk -v a="${bytes[$t]}" -v b="${bytes[scrot]}" 'BEGIN {printf "%.2f", a / b}')
    fi
    printf '%-10s %-10s %10s %8s %12s %8s\n' "$size" "$t" "${ms[$t]}" "$rt" "${bytes[$t]}" "$rb"
  done
  unset ms bytes
  stop_screen
done
