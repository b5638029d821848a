#!/usr/bin/env python3
"""Moving content and screen changes at known moments, for the recording benchmark.

  latency_driver.py X Y SIZE OUT

Runs until it is stopped, driving three things on the X display:

- a red 400 × 400 block standing in for a window being dragged, moved on by 120 pixels every
  50 ms over the root window's picture (cleared back to the picture behind it: only the server
  draws, so the content moves at its rate without loading the machine);
- a SIZE × SIZE square at X, Y filled with the next colour of PALETTE every 0.4–0.6 s (random, so
  the changes fall on every phase of the frame slots): the changes whose latency is measured;
- below it a strip of BITS black or white cells counting up about every 2 ms in Gray code (one
  cell changes per step, so a grab never sees half a step): a clock on the screen. The value a
  frame shows tells when it was copied, to a step or two.

After each change of the square and the strip it waits for the server to have drawn it (XSync:
the server answers only once it has processed every request before, and Xvfb draws into its frame
buffer while processing) and reads the monotonic and the wall clock. OUT gets one line per change:
"c index colour monotonic_ns wallclock_ns" for the square, "t value monotonic_ns wallclock_ns"
for the strip. latency.py reads it."""
import ctypes
import ctypes.util
import random
import sys
import time

# The corners of the colour cube: far apart after any YUV conversion and compression.
PALETTE = [0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF]
BITS = 12
CELL = 16
STEP = 0.002
# The moving block: its size, row, the left edges it steps through and how often.
BLOCK, BLOCK_Y, BLOCK_XS, MOVE = 400, 300, [200 + i * 120 for i in range(10)], 0.05


def strip_origin(x, y, size):
    """Top-left of the counter strip for a square at x, y: under it, centred."""
    return x + size // 2 - BITS * CELL // 2, y + size + CELL


def gray(v):
    return v ^ (v >> 1)


def from_gray(g):
    v = 0
    while g:
        v ^= g
        g >>= 1
    return v


def main():
    wx, wy, size, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCreateGC.restype = ctypes.c_void_p
    x.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
    x.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
    x.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_uint, ctypes.c_uint]
    x.XClearArea.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                             ctypes.c_uint, ctypes.c_int]
    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit("no X display")
    # No window manager runs on the bench's screen: the windows appear where they are put,
    # undecorated, and drawing on the root window (the block) never paints over them. Each strip
    # cell is a window of its own, so a step is one background change and one clear.
    root = x.XDefaultRootWindow(dpy)
    square = x.XCreateSimpleWindow(dpy, root, wx, wy, size, size, 0, 0, PALETTE[0])
    x.XMapRaised(dpy, square)
    sx, sy = strip_origin(wx, wy, size)
    cells = []
    for b in range(BITS):
        cells.append(x.XCreateSimpleWindow(dpy, root, sx + (BITS - 1 - b) * CELL, sy, CELL, CELL, 0, 0, 0))
        x.XMapRaised(dpy, cells[-1])
    block = x.XCreateGC(dpy, root, 0, None)
    x.XSetForeground(dpy, block, 0xD04030)
    x.XSync(dpy, 0)

    def stamp():
        return time.clock_gettime_ns(time.CLOCK_MONOTONIC), time.time_ns()

    rng = random.Random(15)
    start = time.monotonic()
    with open(path, "w") as out:
        k = value = shown = moves = 0  # shown: the Gray code on the strip
        next_change, next_step, next_move = start + 0.3, start, start
        while True:
            now = time.monotonic()
            if now >= next_change:
                k += 1
                colour = k % len(PALETTE)
                x.XSetWindowBackground(dpy, square, PALETTE[colour])
                x.XClearWindow(dpy, square)
                x.XSync(dpy, 0)
                mono, wall = stamp()
                out.write(f"c {k} {colour} {mono} {wall}\n")
                next_change = time.monotonic() + rng.uniform(0.4, 0.6)
            elif now >= next_step:
                value = (value + 1) % (1 << BITS)
                changed = (gray(value) ^ shown).bit_length() - 1
                shown = gray(value)
                x.XSetWindowBackground(dpy, cells[changed], 0xFFFFFF if shown >> changed & 1 else 0)
                x.XClearWindow(dpy, cells[changed])
                x.XSync(dpy, 0)
                mono, wall = stamp()
                out.write(f"t {value} {mono} {wall}\n")
                next_step = max(next_step + STEP, now)
            elif now >= next_move:
                old, moves = BLOCK_XS[moves % len(BLOCK_XS)], moves + 1
                x.XClearArea(dpy, root, old, BLOCK_Y, BLOCK, BLOCK, 0)
                x.XFillRectangle(dpy, root, block, BLOCK_XS[moves % len(BLOCK_XS)], BLOCK_Y, BLOCK, BLOCK)
                x.XFlush(dpy)
                next_move = max(next_move + MOVE, now)
            else:
                out.flush()
                time.sleep(max(0.0, min(next_change, next_step, next_move) - time.monotonic()))


if __name__ == "__main__":
    main()
