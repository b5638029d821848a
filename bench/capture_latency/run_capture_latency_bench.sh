#!/usr/bin/env bash
# A full-screen capture through the running program, as a user takes it: the program waits in
# the tray (started with /tray, its window not shown) on a 1920×1080 and a 3840×2160 Xvfb display
# with openbox, the after-capture action is "just save / copy", and xdotool presses its
# full-screen hotkey (Ctrl+Print Screen; openbox keeps Print for itself). Side by side, in the
# same rounds (hotkey, launcher, flameshot; the order rotates each round): the launcher's
# `orvello --capture full --output F` and flameshot's `flameshot full -p DIR` with its daemon
# running (default settings; its version and settings file are printed).
#
# Each screen size is measured twice: with a screenshot-like picture on the root window and with
# a photo-like one (smooth colour fields with noise), which costs every PNG writer far more.
#
# Measured from starting xdotool or the command to the new file being complete: its name
# appeared in the folder (polled every 1 ms) AND it ends with the PNG's IEND chunk (bench/
# pngdone.py). flameshot creates its file long before it has written it; "appeared" is printed
# beside "complete" for every tool. After each run the file is read whole (CRCs, inflated size):
# a file that does not decode stops the benchmark. For the hotkey also: the clipboard's image/png
# being readable with xclip, what one xclip read costs once the picture is there, and when after
# the file the clipboard first offers image/png (its TARGETS list it); and from the program's step
# trace (ORVELLO_TRACE) the median time of each step after xdotool started.
# Medians of RUNS rounds (after two warm-up rounds); the load average during each tool's runs.
# Target: key → file ≤ 1.2× the launcher's time, at both sizes with both pictures; clipboard
# readable ≤ 50 ms after the file.
#
#   bench/capture_latency/run_capture_latency_bench.sh BUILD_DIR [runs] [sizes] [pictures]
#     sizes default "1920x1080 3840x2160", pictures default "screenshot photo"
#
# Needs Xvfb, openbox, xdotool, xclip, xprop, dbus-daemon and ImageMagick (apt-get install xvfb
# openbox xdotool xclip x11-utils dbus imagemagick); dunst and flameshot are used when installed.
set -eu
build=${1:?usage: run_capture_latency_bench.sh BUILD_DIR [runs] [sizes] [pictures]}
runs=${2:-11}
sizes=${3:-1920x1080 3840x2160}
pictures=${4:-screenshot photo}
here=$(cd "$(dirname "$0")" && pwd)
orvello=$build/orvello
[ -x "$orvello" ] && [ -x "$build/orvello-app" ] ||
  { echo "build the program first: cmake --build $build --target orvello orvello-app" >&2; exit 1; }
for t in Xvfb openbox xdotool xclip xprop dbus-daemon convert display python3; do
  command -v $t >/dev/null || { echo "needs $t" >&2; exit 1; }
done
. "$here/../screen.sh"
work=$(mktemp -d)
cleanup() { stop_session; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
private_home "$work"

# The timing loop: python for a 1 ms poll and CLOCK_MONOTONIC, which the program's trace uses too.
# Arguments: runs, the hotkey's folder, the launcher's folder, flameshot's folder ("-": none).
# Prints one line per tool: name, then medians of complete, appeared, clipboard readable, clip −
# complete, one xclip read, offered − complete (ms; "-" where not measured), median load average.
cat >"$work/timing.py" <<'PY'
import os, statistics, subprocess, sys, time
sys.path.insert(0, os.environ["BENCH_DIR"])
import pngdone

runs, caps, out, fs, orvello = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]

def pngs(folder):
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

def load():
    return float(open("/proc/loadavg").read().split()[0])

count = 0

def one(name, folder, argv, clip):
    global count
    count += 1
    if clip:
        take_clipboard()
    before = pngs(folder)
    argv = [a.replace("{n}", str(count)) for a in argv]  # a new output name for each run
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = t0 + 60
    new = set()
    while not new:
        if time.monotonic() > deadline:
            p.kill(); p.wait()
            raise SystemExit("%s: no file appeared in %s" % (name, folder))
        time.sleep(0.001)
        new = pngs(folder) - before
    t_seen = time.monotonic()
    path = os.path.join(folder, sorted(new)[0])
    while not pngdone.complete(path):
        if time.monotonic() > deadline:
            p.kill(); p.wait()
            raise SystemExit("%s: %s was never completed" % (name, path))
        time.sleep(0.001)
    t_file = time.monotonic()
    t_clip = reader = t_offer = None
    if clip:
        while time.monotonic() < deadline and not offers_png():
            pass
        t_offer = time.monotonic()
        file_bytes = open(path, "rb").read()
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
    bad = pngdone.check(path)
    if bad:
        raise SystemExit("%s: %s does not decode: %s" % (name, path, bad))
    ms = lambda t: None if t is None else (t - t0) * 1000
    return dict(start=t0, file=ms(t_file), seen=ms(t_seen), clip=ms(t_clip), reader=reader,
                offer=None if t_offer is None else (t_offer - t_file) * 1000, load=load())

tools = [("hotkey", caps, ["xdotool", "key", "ctrl+Print"], True),
         ("launcher", out, [orvello, "--capture", "full", "--output", os.path.join(out, "{n}.png")], False)]
if fs != "-":
    tools.append(("flameshot", fs, ["flameshot", "full", "-p", fs], False))
rows = {t[0]: [] for t in tools}
for r in range(2 + runs):  # two warm-up rounds: first use of the code paths, the disk cache, the clipboard
    for k in range(len(tools)):
        name, folder, argv, clip = tools[(k + r) % len(tools)]
        row = one(name, folder, argv, clip)
        if r >= 2:
            rows[name].append(row)
        time.sleep(0.3)  # lets the program finish the notification and go idle

def med(xs):
    xs = [x for x in xs if x is not None]
    return "%.1f" % statistics.median(xs) if xs else "-"

for name, _, _, _ in tools:
    rs = rows[name]
    clip_gap = [r["clip"] - r["file"] for r in rs if r["clip"] is not None]
    print(name, med(r["file"] for r in rs), med(r["seen"] for r in rs), med(r["clip"] for r in rs), med(clip_gap),
          med(r["reader"] for r in rs), med(r["offer"] for r in rs), "%.2f" % statistics.median(r["load"] for r in rs))
with open(os.environ.get("STARTS_FILE", os.devnull), "w") as f:
    f.write("\n".join("%.6f" % r["start"] for r in rows["hotkey"]) + "\n")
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

flameshot_config() {
  mkdir -p "$XDG_CONFIG_HOME/flameshot"
  # Its defaults, less the first-start greeting (a notification on every daemon start).
  printf '[General]\nshowStartupLaunchMessage=false\n' >"$XDG_CONFIG_HOME/flameshot/flameshot.ini"
}
if command -v flameshot >/dev/null; then
  echo "peer: $(flameshot --version 2>/dev/null | head -1), daemon running, \`flameshot full -p DIR\`, settings file:"
  flameshot_config; sed 's/^/    /' "$XDG_CONFIG_HOME/flameshot/flameshot.ini"
else
  echo "flameshot is not installed (apt-get install flameshot): left out"
fi
echo "launcher: $orvello --capture full --output F (a new process each run); hotkey: xdotool key ctrl+Print"
echo "medians of $runs interleaved rounds, ms from the key press or the command's start: file = the file complete (IEND),"
echo "appeared = its name in the folder, clip = the clipboard's image/png read whole; clip-file and offered-file after the file"
fmt='%-10s %-10s %-26s %11s %9s %9s %11s %12s %9s %13s %5s\n'
printf "$fmt" size picture tool "file ms" "/launcher" "appeared" "clip ms" "clip-file" "xclip ms" "offered-file" load
fail=0
for size in $sizes; do
  w=${size%x*}; h=${size#*x}
  for picture in $pictures; do
    desktop_picture "$w" "$h" "$work/desktop.png" "$picture"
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

    fsdir=-
    if command -v flameshot >/dev/null; then
      flameshot_config
      flameshot >/dev/null 2>&1 & pids+=($!)
      sleep 2
      # The first capture, waited for whole: the daemon is up and has its code paths loaded.
      if timeout 60 flameshot full -p "$work/fs" >/dev/null 2>&1 &&
        wait_for "python3 $here/../pngdone.py $work/fs/*.png"; then
        fsdir=$work/fs
      else
        echo "flameshot: did not produce a file on this display, left out" >&2
      fi
    fi

    declare -A r=()
    while read -r tool rest; do r[$tool]=$rest; done < <(BENCH_DIR=$here/.. STARTS_FILE=$work/starts \
      python3 "$work/timing.py" "$runs" "$work/caps" "$work/out" "$fsdir" "$orvello")
    cp "$work/trace.log" "$work/trace-$size-$picture.log"

    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.2f", a / b }'; }
    read -r l_file l_seen _ _ _ _ l_load <<<"${r[launcher]}"
    read -r hk_file hk_seen hk_clip hk_gap hk_reader hk_offer hk_load <<<"${r[hotkey]}"
    row() { printf "$fmt" "$size" "$picture" "$@"; }
    hk_ratio=$(ratio "$hk_file" "$l_file")
    row "orvello hotkey (running)" "$hk_file" "$hk_ratio" "$hk_seen" "$hk_clip" "$hk_gap" "$hk_reader" "$hk_offer" "$hk_load"
    row "orvello --capture (launch)" "$l_file" 1.00 "$l_seen" - - - - "$l_load"
    if [ -n "${r[flameshot]:-}" ]; then
      read -r f_file f_seen _ _ _ _ f_load <<<"${r[flameshot]}"
      row "flameshot full -p (daemon)" "$f_file" "$(ratio "$f_file" "$l_file")" "$f_seen" - - - - "$f_load"
    fi
    ok=$(awk -v r="$hk_ratio" -v g="$hk_gap" 'BEGIN { print (r != "-" && r <= 1.2 && g != "-" && g <= 50) ? "met" : "MISSED" }')
    [ "$ok" = met ] || fail=1
    echo "  target key→file ≤ 1.2× launcher ($hk_ratio×), clipboard ≤ 50 ms after the file ($hk_gap ms): $ok"
    echo "  steps of the hotkey capture, median ms after xdotool started:"
    python3 "$work/steps.py" "$work/starts" "$work/trace-$size-$picture.log"
    unset r
    stop_session
  done
done
exit $fail
