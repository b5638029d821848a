#!/usr/bin/env bash
# Opening a large capture in the editor, as a user does it from a file manager or a terminal:
# from running `orvello capture.png` (a 3840×2160 PNG) to the picture being on the screen in the
# editor window, on a private 1920×1080 Xvfb with openbox. Two ways for Orvello: cold (no
# instance running; the launcher starts the program, which opens the file) and with the program
# already running in the tray (the second start hands the path over and exits). Side by side in
# the same run: `ksnip capture.png`, cold (it has no hand-over to a running instance for files).
# flameshot has no way to open a file, so it is not measured.
#
# "On the screen" is the same condition for every program: the picture has a block of one colour
# where both a fitted view and a 100 % view from the top-left corner show it, and
# bench/editor/paint_probe reads rows of the screen until a run of that colour appears. It reads
# only where the X server reports drawing, so it takes no CPU from the program being timed.
# Prints medians and Orvello's times against ksnip's.
# Target: with the program running ≤ 150 ms; cold, below every peer measured.
#
#   bench/editor/run_editor_open_bench.sh BUILD_DIR [runs]
#
# Needs Xvfb, openbox, xdotool, xprop, dbus-daemon, ImageMagick; ksnip when installed
# (apt-get install xvfb openbox xdotool x11-utils dbus imagemagick ksnip); the probe is built only
# with libxcb-damage0-dev (in `scripts/install-deps.sh test`).
set -eu
build=${1:?usage: run_editor_open_bench.sh BUILD_DIR [runs]}
runs=${2:-11}
orvello=$build/orvello
probe=$build/bench/editor/paint_probe
[ -x "$orvello" ] && [ -x "$build/orvello-app" ] && [ -x "$probe" ] ||
  { echo "build first: cmake --build $build --target orvello orvello-app paint_probe" >&2; exit 1; }
for t in Xvfb openbox xdotool xprop dbus-daemon convert python3; do
  command -v $t >/dev/null || { echo "needs $t" >&2; exit 1; }
done
. "$(dirname "$0")/../screen.sh"
work=$(mktemp -d)
cleanup() { stop_session; rm -rf "$work"; }
trap cleanup EXIT
private_home "$work"

# The captures: a desktop-like picture with a block of a marker colour, one file and one colour a
# run, so that with the program running every run opens a window of its own (the earlier ones stay
# open) and the probe can only be satisfied by the newest. Stored as a screenshot program stores
# them: 8-bit RGB (ImageMagick's gradient alone would make a 16-bit RGBA file, which no capture is).
markers=(ff00d2 d2ff00 00d2ff ff00a0 a0ff00 00a0ff ff0070 70ff00 0070ff ff0040 40ff00 0040ff)
(( runs + 1 <= ${#markers[@]} )) || { echo "at most $((${#markers[@]} - 1)) runs" >&2; exit 1; }
desktop_picture 3840 2160 "$work/desk.png"
items=()
for ((i = 0; i <= runs; i++)); do
  m=${markers[i]}
  convert "$work/desk.png" -fill "#$m" -draw "rectangle 500,260 1500,760" -depth 8 "PNG24:$work/capture-$i.png"
  items+=("$work/capture-$i.png:$m")
done
cat >"$XDG_CONFIG_HOME/Orvello/settings.ini" <<INI
[Orvello]
Folder=$work/caps
ShowMainOnStart=0
ShowStrip=0
INI

# timing.py MODE PROBE PROGRAM FILE:MARKER...   (the first item is a warm-up run)
cat >"$work/timing.py" <<'PY'
import os, signal, statistics, subprocess, sys, time

mode, probe, program = sys.argv[1], sys.argv[2], sys.argv[3]
items = [a.rsplit(":", 1) for a in sys.argv[4:]]

def one(path, marker):
    p_probe = subprocess.Popen([probe, marker, "30000"], stdout=subprocess.PIPE, text=True)
    time.sleep(0.05)  # the probe has connected and is polling
    t0 = time.monotonic()
    p = subprocess.Popen([program, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    out, _ = p_probe.communicate()
    if p_probe.returncode != 0:
        raise SystemExit("the picture never showed: %s %s" % (program, path))
    t = (float(out) - t0) * 1000
    if mode == "cold":
        os.killpg(p.pid, signal.SIGTERM)
        p.wait()
        time.sleep(0.3)
    else:  # the second start exits by itself; its window stays open under the next ones
        p.wait()
    return t

one(*items[0])  # warm-up: disk cache, fonts
print("%.1f" % statistics.median(one(*item) for item in items[1:]))
PY

start_session 1920x1080 "$work/desk.png"

cold=$(python3 "$work/timing.py" cold "$probe" "$orvello" "${items[@]}")

"$orvello" /tray >/dev/null 2>&1 & app=$!; pids+=($app)
warm=$(python3 "$work/timing.py" warm "$probe" "$orvello" "${items[@]}")
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null || true

ks=-
if command -v ksnip >/dev/null; then
  ks=$(python3 "$work/timing.py" cold "$probe" ksnip "${items[@]}" || echo -)
fi
ratio() { [ "$2" = - ] && echo - || python3 -c "print('%.2f' % ($1 / $2))"; }
printf '%-34s %10s %9s\n' "open 3840×2160 PNG → on screen" "median ms" "×ksnip"
printf '%-34s %10s %9s\n' "orvello, cold" "$cold" "$(ratio "$cold" "$ks")"
printf '%-34s %10s %9s\n' "orvello, program running" "$warm" "$(ratio "$warm" "$ks")"
printf '%-34s %10s %9s\n' "ksnip, cold" "$ks" "1.00"
