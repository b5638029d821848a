#!/usr/bin/env bash
# End-to-end command-line capture: `orvello --capture full --output x.png` against maim, scrot and
# flameshot on 1920×1080 and 3840×2160 Xvfb displays showing a screenshot-like and a photo-like
# picture. Each tool starts a process, grabs the whole screen and writes a PNG. `orvello` is the
# launcher, which finishes this request without the GUI libraries; `orv-full` is the full program
# doing the same. flameshot runs as its users run it, with its daemon on a session bus (default
# settings) and `flameshot full -p DIR` per capture.
# The tools run in turn in every round (the order rotates), RUNS rounds after one warm-up round.
# A run is timed from starting the command to its file being complete: the command has exited
# AND the file ends with the PNG's IEND chunk (flameshot's client may exit, and its file appear,
# before the daemon has written it); each file is then read whole (bench/pngdone.py).
# Prints median wall times, the ratio of each to scrot (or, without scrot, to orvello), file sizes
# against the same reference, and the load average during each tool's runs.
# Target: orvello ≤ 0.5× scrot's time with a file ≤ 1.10× scrot's.
#
#   bench/capture_cli/run_capture_cli_bench.sh BUILD_DIR [runs] [sizes] [pictures]
#     sizes default "1920x1080 3840x2160", pictures default "screenshot photo"
#
# Needs Xvfb, openbox, dbus-daemon, x11-utils and ImageMagick; maim, scrot and flameshot are used
# when installed (apt-get install maim scrot flameshot).
set -eu
build=${1:?usage: run_capture_cli_bench.sh BUILD_DIR [runs] [sizes] [pictures]}
runs=${2:-11}
sizes=${3:-1920x1080 3840x2160}
pictures=${4:-screenshot photo}
here=$(cd "$(dirname "$0")" && pwd)
orvello=$build/orvello
[ -x "$orvello" ] || { echo "build the program first: cmake --build $build --target orvello" >&2; exit 1; }
command -v convert >/dev/null && command -v display >/dev/null || { echo "needs ImageMagick (convert, display)" >&2; exit 1; }
. "$here/../screen.sh"
work=$(mktemp -d)
cleanup() { stop_session; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# Private settings and temporary folders: the benchmark never touches the user's.
export XDG_CONFIG_HOME=$work/cfg XDG_RUNTIME_DIR=$work/rt HOME=$work/home
mkdir -p "$XDG_CONFIG_HOME/flameshot" "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
printf '[General]\nshowStartupLaunchMessage=false\n' >"$XDG_CONFIG_HOME/flameshot/flameshot.ini"

# The timing loop. Arguments: runs, then NAME FOLDER COMMAND... groups separated by "--", where
# {n} in the command is replaced by the run's number. Prints per tool: name, median ms, bytes of
# its last file, median load average.
cat >"$work/timing.py" <<'PY'
import os, statistics, subprocess, sys, time
sys.path.insert(0, os.environ["BENCH_DIR"])
import pngdone

runs, rest, tools = int(sys.argv[1]), sys.argv[2:], []
while rest:
    group = rest[:rest.index("--")] if "--" in rest else rest
    rest = rest[len(group) + 1:]
    tools.append((group[0], group[1], group[2:]))

def pngs(folder):
    return {n for n in os.listdir(folder) if n.endswith(".png") and not n.startswith(".")}

count = 0
def one(name, folder, argv):
    global count
    count += 1
    before = pngs(folder)
    argv = [a.replace("{n}", str(count)) for a in argv]
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = t0 + 60
    path = None
    while True:
        if time.monotonic() > deadline:
            p.kill(); p.wait()
            raise SystemExit("%s: no complete file in %s" % (name, folder))
        if path is None:
            new = pngs(folder) - before
            path = os.path.join(folder, sorted(new)[0]) if new else None
        if path and p.poll() is not None and pngdone.complete(path):
            break
        time.sleep(0.001)
    ms = (time.monotonic() - t0) * 1000
    bad = pngdone.check(path)
    if bad:
        raise SystemExit("%s: %s does not decode: %s" % (name, path, bad))
    size = os.path.getsize(path)
    os.remove(path)
    return ms, size, float(open("/proc/loadavg").read().split()[0])

rows = {t[0]: [] for t in tools}
for r in range(1 + runs):  # one warm-up round
    for k in range(len(tools)):
        name, folder, argv = tools[(k + r) % len(tools)]
        row = one(name, folder, argv)
        if r:
            rows[name].append(row)
for name, _, _ in tools:
    rs = rows[name]
    print(name, "%.1f" % statistics.median(x[0] for x in rs), rs[-1][1], "%.2f" % statistics.median(x[2] for x in rs))
PY

echo "medians of $runs interleaved rounds; ms from starting the command to its exit with the file complete"
command -v flameshot >/dev/null && echo "flameshot: $(flameshot --version 2>/dev/null | head -1), daemon running, default settings"
printf '%-10s %-10s %-10s %10s %8s %12s %8s %5s\n' size picture tool "median ms" "×ref" "file bytes" "×ref" load
fail=0
for size in $sizes; do
  w=${size%x*}; h=${size#*x}
  for picture in $pictures; do
    desktop_picture "$w" "$h" "$work/desktop.png" "$picture"
    start_session "$size" "$work/desktop.png"
    rm -rf "$work/out" "$work/fs"; mkdir -p "$work/out" "$work/fs"
    args=(orvello "$work/out" "$orvello" --capture full --output "$work/out/orvello-{n}.png")
    # For reference: the same command run by the full program, which loads the GUI libraries
    # (what a request the launcher does not finish by itself costs).
    [ -x "$build/orvello-app" ] &&
      args+=(-- orv-full "$work/out" "$build/orvello-app" --capture full --output "$work/out/full-{n}.png")
    command -v scrot >/dev/null && args+=(-- scrot "$work/out" scrot -o "$work/out/scrot-{n}.png")
    command -v maim >/dev/null && args+=(-- maim "$work/out" maim "$work/out/maim-{n}.png")
    if command -v flameshot >/dev/null; then
      flameshot >/dev/null 2>&1 & pids+=($!)
      if timeout 60 flameshot full -p "$work/fs" >/dev/null 2>&1 && wait_for "python3 $here/../pngdone.py $work/fs/*.png"; then
        rm -f "$work"/fs/*.png
        args+=(-- flameshot "$work/fs" flameshot full -p "$work/fs")
      else
        echo "flameshot: did not produce a file on this display, left out" >&2
      fi
    fi
    declare -A ms=() bytes=() load=()
    tools=()
    while read -r t m b l; do tools+=("$t"); ms[$t]=$m; bytes[$t]=$b; load[$t]=$l; done < <(
      BENCH_DIR=$here/.. python3 "$work/timing.py" "$runs" "${args[@]}")
    ref=orvello
    [ -n "${ms[scrot]:-}" ] && ref=scrot
    for t in "${tools[@]}"; do
      rt=$(awk -v a="${ms[$t]}" -v b="${ms[$ref]}" 'BEGIN {printf "%.2f", a / b}')
      rb=$(awk -v a="${bytes[$t]}" -v b="${bytes[$ref]}" 'BEGIN {printf "%.2f", a / b}')
      printf '%-10s %-10s %-10s %10s %8s %12s %8s %5s\n' "$size" "$picture" "$t" "${ms[$t]}" "$rt" "${bytes[$t]}" "$rb" "${load[$t]}"
    done
    if [ "$ref" = scrot ]; then
      ok=$(awk -v a="${ms[orvello]}" -v b="${ms[scrot]}" -v c="${bytes[orvello]}" -v d="${bytes[scrot]}" \
        'BEGIN { print (a <= 0.5 * b && c <= 1.1 * d) ? "met" : "MISSED" }')
      [ "$ok" = met ] || fail=1
      echo "  target orvello ≤ 0.5× scrot's time, file ≤ 1.10× scrot's: $ok"
    else
      echo "  scrot is not installed (apt-get install scrot): ratios are against orvello, the target is not checked"
    fi
    unset ms bytes load
    stop_session
  done
done
exit $fail
