#!/usr/bin/env python3
"""End-to-end latency of a recording: from a screen change (latency_driver.py) to the first frame
of the file showing it, both on one clock.

  latency.py CHANGES VIDEO X Y SIZE CLOCK ORIGIN_NS

CHANGES is the driver's log; X, Y, SIZE the square it fills (a small patch in its middle is
read). CLOCK says which of the driver's clocks the recorder's timeline is on ("monotonic" or
"wallclock") and ORIGIN_NS is the moment on that clock the file's time 0 stands for, as the
recorder states it: a frame at file time t was stamped ORIGIN_NS + t.

The latency of a change is the stamped time of the first frame showing its colour, minus the
moment the change had been drawn. Changes in the first and last half second are left out (the
recorders start and stop at slightly different moments).

Every frame also shows the driver's counter strip, whose value says when the X server copied
that picture (after that value's step was drawn, before the next one: the middle of the two is
taken). "Copy minus stamp" per frame tells how far each frame's time in the file is from the
moment its picture was taken: negative when a frame is stamped after its copy (at encoding, say),
positive when stamped before it (the grab waited in the server's queue). Shifting the file's
origin by the median of that gives the latency on the screen's own clock ("aligned"): it needs
nothing from the recorder, the same measure for all, though a shift shared by every frame of a
file disappears from it.

Prints: changes_seen changes_missed, latency median p95 max (ms), copy minus stamp median p5
p95 (ms), aligned latency median p95 (ms)."""
import re
import subprocess
import sys

from latency_driver import BITS, CELL, PALETTE, from_gray, strip_origin

changes_path, video, wx, wy, size, clock, origin = sys.argv[1:8]
wx, wy, size, origin = int(wx), int(wy), int(size), int(origin)


def decode(crop, pix_fmt, channels):
    """Every decoded frame's time (s; no frame-rate conversion) and the pixels of `crop`."""
    run = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "info", "-i", video, "-an", "-vf", f"crop={crop},showinfo", "-fps_mode",
         "passthrough", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"], capture_output=True, check=True)
    # pts_time has six significant digits only: the pts in the filter's time base instead.
    num, den = (int(v) for v in re.search(rb"config in time_base: (\d+)/(\d+)", run.stderr).groups())
    times = [int(t) * num / den for t in re.findall(rb"\bn:\s*\d+ pts:\s*(-?\d+)", run.stderr)]
    w, h = (int(v) for v in crop.split(":")[:2])
    size = w * h * channels
    if len(run.stdout) != size * len(times):
        sys.exit(f"{video}: {len(times)} frames listed but {len(run.stdout) // size} decoded")
    return times, [run.stdout[i * size:(i + 1) * size] for i in range(len(times))]


def nearest(rgb):
    dist = [sum((a - b) ** 2 for a, b in zip(rgb, ((p >> 16) & 255, (p >> 8) & 255, p & 255))) for p in PALETTE]
    return dist.index(min(dist))


patch = 8
times, patches = decode(f"{patch}:{patch}:{wx + size // 2 - patch // 2}:{wy + size // 2 - patch // 2}", "rgb24", 3)
colours = [nearest(tuple(sum(p[c::3]) / len(p) * 3 for c in range(3))) for p in patches]

sx, sy = strip_origin(wx, wy, size)
_, strips = decode(f"{BITS * CELL}:{CELL}:{sx}:{sy}", "gray", 1)


def strip_value(cells):
    shown = 0
    for b in range(BITS):
        cx = (BITS - 1 - b) * CELL
        mean = sum(cells[y * BITS * CELL + cx + x] for y in range(4, 12) for x in range(4, 12)) / 64
        shown |= (mean > 128) << b
    return from_gray(shown)


changes, steps = [], {}
with open(changes_path) as f:
    previous = None
    for line in f:
        kind, *fields = line.split()
        if len(fields) != (4 if kind == "c" else 3):
            continue  # the line being written as the driver goes on
        fields = [int(v) for v in fields]
        at = fields[-2] if clock == "monotonic" else fields[-1]
        if kind == "c":
            changes.append((fields[1], at))
        elif kind == "t":
            # Each value's moment is the middle between its step and the next.
            if previous is not None:
                steps.setdefault(previous[0], []).append((previous[1] + at) // 2)
            previous = (fields[0], at)

stamped = [origin + round(t * 1e9) for t in times]
# The counter wraps every 8 s or so: each frame's value is taken at its turn nearest the stamp.
offsets = []
for at, cells in zip(stamped, strips):
    moments = steps.get(strip_value(cells))
    if moments:
        copy = min(moments, key=lambda m: abs(m - at))
        if abs(copy - at) < 2_000_000_000:
            offsets.append((copy - at) / 1e6)
offsets.sort()


def latencies(frame_ns):
    """Sorted latencies (ms) of the changes inside the recording, and how many no frame showed."""
    first, last = frame_ns[0] + 500_000_000, frame_ns[-1] - 500_000_000
    lat, missed = [], 0
    for colour, at in changes:
        if not first <= at <= last:
            continue
        # The change may show a little before its recorded moment (a frame stamped just before
        # its grab, the change drawn between the stamp and the server's copy). Its colour comes
        # back only eight changes (about 4 s) later, so a frame showing it within 2.5 s shows this
        # change, however late; a change no frame shows in that time is counted as missed.
        hit = next((t for t, c in zip(frame_ns, colours) if at - 100_000_000 <= t <= at + 2_500_000_000 and c == colour),
                   None)
        if hit is None:
            missed += 1
        else:
            lat.append((hit - at) / 1e6)
    return sorted(lat), missed


def pct(values, p):
    return f"{values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]:.1f}" if values else "nan"


lat, missed = latencies(stamped)
shift = round(float(pct(offsets, 50)) * 1e6) if offsets else 0
aligned, _ = latencies([t + shift for t in stamped])
print(len(lat), missed, pct(lat, 50), pct(lat, 95), pct(lat, 100), pct(offsets, 50), pct(offsets, 5), pct(offsets, 95),
      pct(aligned, 50), pct(aligned, 95))
