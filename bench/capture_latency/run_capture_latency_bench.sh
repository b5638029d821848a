#!/usr/bin/env bash
# A full-screen capture through the running program, as a user takes it: the program waits in
# the tray (started with /tray, its window not shown) on a 1920×1080 and a 3840×2160 Xvfb display
# with openbox, the after-capture action is "just save / copy", and xdotool presses its
# full-screen hotkey (Ctrl+Print Screen; openbox keeps Print for itself). Measured from starting
# xdotool: the new file appearing in the capture folder (polled every 1 ms; the file only ever
# shows up complete) and the clipboard's image/png being readable with xclip. Side by side in the
# same run: the launcher's `orvello --capture full --output F` and flameshot's `flameshot full -p
# DIR` with its daemon running, both timed from starting the command to the file appearing.
# Prints medians and each time against the launcher's, the clipboard's lag behind the file and,
# for telling the reader's share from the program's, what one xclip read of the clipboard costs
# once the picture is there, and when after the file the clipboard first offers image/png (its
# TARGETS list it: from then on a reader's request is answered with the picture); and from the program's step trace (ORVELLO_TRACE) the median time of
# each step after xdotool started.
# Targets: key → file ≤ 1.5× the launcher's time; clipboard readable ≤ 50 ms after the file.
#
#   bench/capture_latency/run_capture_latency_bench.sh BUILD_DIR [runs]
#
# Needs Xvfb, openbox, xdotool, xclip, xprop, dbus-daemon and ImageMagick (apt-get install xvfb
# openbox xdotool xclip x11-utils dbus imagemagick); dunst and flameshot are used when installed.
set -eu
build=${1:?usage: run_capture_latency_bench.sh BUILD_DIR [runs]}
runs=${2:-15}
orvello=$build/orvello
[ -x "$orvello" ] && [ -x "$build/orvello-app" ] ||
  { echo "build the program first: cmake --build $build --target orvello orvello-app" >&2; exit 1; }
for t in Xvfb openbox xdotool xclip xprop dbus-daemon convert display python3; do
  command -v $t >/dev/null || { echo "needs $t" >&2; exit 1; }
done
. "$(dirname "$0")/../screen.sh"
work=$(mktemp -d)
cleanup() { stop_session; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
private_home "$work"

# The timing loop: python for a 1 ms poll and CLOCK_MONOTONIC, which the program's trace uses too.
cat >"$work/timing.py" <<'PY'
import os, statistics, subprocess, sys, time

mode, runs, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
cmd = sys.argv[4:]

def pngs():
    return {n for n in os.listdir(folder) if n.endswith(".png") and not n.startswith(".")}

def clipboard_png():
    r = subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.stdout if r.returncode == 0 and r.stdout.startswith(b"\x89PNG") else None

def offers_png():
    r = subprocess.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.returncode == 0 and b"image/png" in r.stdout.split()

def take_clipboard():
    # Text owned by xclip (which leaves once the program takes the clipboard): until the new
    # capture is on the clipboard, asking for image/png fails.
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"before", check=True)
    deadline = time.monotonic() + 5
    while clipboard_png() is not None and time.monotonic() < deadline:
        time.sleep(0.005)

count = 0

def one(clip):
    global count
    count += 1
    if clip:
        take_clipboard()
    before = pngs()
    argv = [a.replace("{n}", str(count)) for a in cmd]  # a new output name for each run
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = t0 + 30
    new = set()
    while not new:
        if time.monotonic() > deadline:
            p.kill(); p.wait()
            raise SystemExit("no file appeared in %s" % folder)
        time.sleep(0.001)
        new = pngs() - before
    t_file = time.monotonic()
    t_clip = reader = t_offer = None
    if clip:
        while time.monotonic() < deadline and not offers_png():
            pass
        t_offer = time.monotonic()
        file_bytes = open(os.path.join(folder, sorted(new)[0]), "rb").read()
        while time.monotonic() < deadline:
            data = clipboard_png()
            if data is not None:
                t_clip = time.monotonic()
                if data != file_bytes:
                    print("note: the clipboard's PNG differs from the file's bytes", file=sys.stderr)
                break
        # What one xclip run costs by itself once the picture is there: the reader's own share.
        t = time.monotonic()
        clipboard_png()
        reader = (time.monotonic() - t) * 1000
    p.wait()
    return (t0, (t_file - t0) * 1000, None if t_clip is None else (t_clip - t0) * 1000, reader,
            None if t_offer is None else (t_offer - t_file) * 1000)

clip = mode == "hotkey"
for _ in range(2):  # warm-up: first use of the code paths, the disk cache, the clipboard
    one(clip)
    time.sleep(0.3)
rows = []
for _ in range(runs):
    rows.append(one(clip))
    time.sleep(0.3)  # lets the program finish the notification and go idle
starts = [r[0] for r in rows]
f = statistics.median(r[1] for r in rows)
c = [r[2] for r in rows if r[2] is not None]
med = lambda xs: "%.1f" % statistics.median(xs) if xs else "-"
print("%.1f" % f, med(c), med([r[2] - r[1] for r in rows if r[2] is not None]),
      med([r[3] for r in rows if r[3] is not None]), med([r[4] for r in rows if r[4] is not None]))
with open(os.environ.get("STARTS_FILE", os.devnull), "w") as out:
    out.write("\n".join("%.6f" % s for s in starts) + "\n")
PY

# Median time of each traced step after the start of each measured run.
cat >"$work/steps.py" <<'PY'
import bisect, collections, statistics, sys
starts = [float(l) for l in open(sys.argv[1]) if l.strip()]
lines = [l.split() for l in open(sys.argv[2]) if l.startswith("orvello-trace ")]
steps = collections.OrderedDict()
for l in lines:
    t, step = float(l[2]), l[4] + ("(" + l[5] + ")" if len(l) > 5 and l[4].startswith("clipboard") else "")
    i = bisect.bisect_right(starts, t) - 1
    if i < 0 or (i + 1 < len(starts) and t >= starts[i + 1]) or t - starts[i] > 5:
        continue
    steps.setdefault(step, {}).setdefault(i, (t - starts[i]) * 1000)
for step, by_run in steps.items():
    print("    %-28s %8.1f ms" % (step, statistics.median(by_run.values())))
PY

printf '%-10s %-26s %12s %9s %12s %13s %10s %14s\n' size tool "key→file ms" "×launcher" "key→clip ms" "clip−file ms" "xclip ms" "offered−file ms"
for size in 1920x1080 3840x2160; do
  w=${size%x*}; h=${size#*x}
  desktop_picture "$w" "$h" "$work/desktop.png"
  start_session "$size" "$work/desktop.png"
  if command -v dunst >/dev/null; then dunst >/dev/null 2>&1 & pids+=($!); fi

  rm -rf "$work/caps" "$work/fs" "$work/out"; mkdir -p "$work/caps" "$work/fs" "$work/out"
  cat >"$XDG_CONFIG_HOME/Orvello/settings.ini" <<INI
[Orvello]
Folder=$work/caps
AutoSave=1
Format=0
Clipboard=1
ClipMode=0
AfterCapture=2
OpenEditor=0
Cursor=0
CapCountdown=0
ShowMainOnStart=0
INI
  : >"$work/trace.log"
  ORVELLO_TRACE=$work/trace.log "$orvello" /tray >/dev/null 2>"$work/app.log" & app=$!; pids+=($app)
  # Ready once a press of the hotkey makes a file. The hotkey is grabbed during start-up, so an
  # early press may be lost; a slow capture is waited for, never pressed again (a second press
  # would be carried out later, in the middle of the measured runs).
  ready=
  for ((try = 0; try < 10 && !ready; try++)); do
    xdotool key ctrl+Print
    for ((i = 0; i < 500; i++)); do
      ls "$work/caps"/*.png >/dev/null 2>&1 && { ready=1; break; }
      sleep 0.01
    done
  done
  [ -n "$ready" ] || { echo "the program made no capture on $size" >&2; exit 1; }
  # Until the folder has stopped growing for a second.
  n=-1
  while [ "$n" != "$(ls "$work/caps" | wc -l)" ]; do n=$(ls "$work/caps" | wc -l); sleep 1; done

  read -r hk_file hk_clip hk_gap hk_reader hk_offer < <(STARTS_FILE=$work/starts python3 "$work/timing.py" hotkey "$runs" "$work/caps" xdotool key ctrl+Print)
  cp "$work/trace.log" "$work/trace-$size.log"
  kill "$app" 2>/dev/null; wait "$app" 2>/dev/null || true

  read -r l_file _ < <(python3 "$work/timing.py" command "$runs" "$work/out" "$orvello" --capture full --output "$work/out/{n}.png")

  fs_file=-
  if command -v flameshot >/dev/null; then
    flameshot >/dev/null 2>&1 & pids+=($!)
    sleep 2
    if timeout 60 flameshot full -p "$work/fs" >/dev/null 2>&1 && ls "$work"/fs/*.png >/dev/null 2>&1; then
      read -r fs_file _ < <(python3 "$work/timing.py" command "$runs" "$work/fs" flameshot full -p "$work/fs")
    else
      echo "flameshot: did not produce a file on this display, left out" >&2
    fi
  fi

  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.2f", a / b }'; }
  row() { printf '%-10s %-26s %12s %9s %12s %13s %10s %14s\n' "$size" "$@"; }
  row "orvello hotkey (running)" "$hk_file" "$(ratio "$hk_file" "$l_file")" "$hk_clip" "$hk_gap" "$hk_reader" "$hk_offer"
  row "orvello --capture (launch)" "$l_file" 1.00 - - -
  row "flameshot full -p (daemon)" "$fs_file" "$(ratio "$fs_file" "$l_file")" - - -
  echo "  steps of the hotkey capture, median ms after xdotool started:"
  python3 "$work/steps.py" "$work/starts" "$work/trace-$size.log"
  stop_session
done
