#!/usr/bin/env python3
"""End-to-end latency of a recording: from a screen change (latency_driver.py) to the first frame
of the file showing it, both on one clock.

  latency.py CHANGES VIDEO X Y SIZE CLOCK ORIGIN_NS

CHANGES is the driver's log; X, Y, SIZE the square it filled (a small patch in its middle is
read). CLOCK says which of the driver's clocks the recorder's timeline is on ("monotonic" or
"wallclock") and ORIGIN_NS is the moment on that clock where the file's timeline begins, so a
frame at pts_time t was taken at ORIGIN_NS + t. As a check of that origin, the moment the first
frame was copied is also read off the screen, from the value of the driver's counter strip it
shows, and printed as its difference from ORIGIN_NS.

The latency of a change is the time of the first frame showing its colour, minus the moment the
change had been drawn. Changes in the first and last half second are left out (the recorders
start and stop at slightly different moments).

Prints: changes_seen changes_missed median_ms p95_ms max_ms strip_minus_origin_ms"""
import re
import subprocess
import sys

from latency_driver import BITS, CELL, PALETTE, from_gray, strip_origin

changes_path, video, wx, wy, size, clock, origin = sys.argv[1:8]
wx, wy, size = int(wx), int(wy), int(size)
patch = 8
px, py = wx + size // 2 - patch // 2, wy + size // 2 - patch // 2

# Every decoded frame (no frame-rate conversion) with its time (from showinfo) and the mean
# colour of the patch.
run = subprocess.run(
    ["ffmpeg", "-nostdin", "-v", "info", "-i", video, "-an", "-vf", f"crop={patch}:{patch}:{px}:{py},showinfo",
     "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
    capture_output=True, check=True)
# pts_time has six significant digits only: the pts in the filter's time base instead.
num, den = (int(v) for v in re.search(rb"config in time_base: (\d+)/(\d+)", run.stderr).groups())
times = [int(t) * num / den for t in re.findall(rb"\bn:\s*\d+ pts:\s*(-?\d+)", run.stderr)]
raw = run.stdout
n = patch * patch
frame_bytes = n * 3
if len(raw) != frame_bytes * len(times):
    sys.exit(f"{video}: {len(times)} frames listed but {len(raw) // frame_bytes} decoded")


def nearest(rgb):
    best, which = None, -1
    for i, p in enumerate(PALETTE):
        c = ((p >> 16) & 255, (p >> 8) & 255, p & 255)
        d = sum((a - b) ** 2 for a, b in zip(rgb, c))
        if best is None or d < best:
            best, which = d, i
    return which


colours = []
for f in range(len(times)):
    block = raw[f * frame_bytes:(f + 1) * frame_bytes]
    colours.append(nearest(tuple(sum(block[c::3]) / n for c in range(3))))

changes, steps = [], []
with open(changes_path) as f:
    for line in f:
        kind, *fields = line.split()
        fields = [int(v) for v in fields]
        at = fields[-2] if clock == "monotonic" else fields[-1]
        if kind == "c":
            changes.append((fields[1], at))
        elif kind == "t":
            steps.append((fields[0], at))


def first_frame_moment(estimate):
    """When the first frame was grabbed, by the counter value it shows: after that value was
    drawn and before the next one was (the middle of the two), taking the turn of the counter
    (it wraps every 8 s or so) nearest `estimate`."""
    sx, sy = strip_origin(wx, wy, size)
    cells = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-i", video, "-an", "-frames:v", "1", "-vf",
         f"crop={BITS * CELL}:{CELL}:{sx}:{sy}", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
        capture_output=True, check=True).stdout
    shown = 0
    for b in range(BITS):
        cx = (BITS - 1 - b) * CELL
        mean = sum(cells[y * BITS * CELL + cx + x] for y in range(4, 12) for x in range(4, 12)) / 64
        shown |= (mean > 128) << b
    value = from_gray(shown)
    best = None
    for i, (v, at) in enumerate(steps):
        if v == value and i + 1 < len(steps) and (best is None or abs(at - estimate) < abs(best[0] - estimate)):
            best = (at, steps[i + 1][1])
    if best is None:
        sys.exit(f"{video}: its first frame shows a counter value the driver never drew ({value})")
    return (best[0] + best[1]) // 2


origin = int(origin)
check = (first_frame_moment(origin) - origin) / 1e6

frame_ns = [origin + round(t * 1e9) for t in times]
first, last = frame_ns[0] + 500_000_000, frame_ns[-1] - 500_000_000
lat, missed = [], 0
for i, (colour, at) in enumerate(changes):
    if not first <= at <= last:
        continue
    # The change may show a little before its recorded moment (a frame stamped just before its
    # grab, the change drawn between the stamp and the server's copy). Its colour comes back
    # only eight changes (about 4 s) later, so a frame showing it within 2.5 s shows this change,
    # however late; a change no frame shows in that time is counted as missed.
    hit = next((t for t, c in zip(frame_ns, colours) if at - 100_000_000 <= t <= at + 2_500_000_000 and c == colour),
               None)
    if hit is None:
        missed += 1
    else:
        lat.append((hit - at) / 1e6)
lat.sort()
if not lat:
    print(0, missed, "nan nan nan", f"{check:.1f}")
    sys.exit(0)


def pct(p):
    return lat[min(len(lat) - 1, int(round(p / 100 * (len(lat) - 1))))]


print(len(lat), missed, f"{pct(50):.1f} {pct(95):.1f} {lat[-1]:.1f} {check:.1f}")
