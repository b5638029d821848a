#!/usr/bin/env python3
"""Screen flashes and sound bursts from one clock, for the A/V drift benchmark.

  drift_driver.py SECONDS PERIOD ON WAV

Writes WAV: SECONDS + 2 s of 48 kHz stereo holding a 1 kHz tone during [k * PERIOD, k * PERIOD + ON)
for k = 1, 2, ...; then plays it with paplay and, on the monotonic clock started with the
player, turns the X root window white over the same intervals and black between them. One
clock drives both, so in a faithful recording every rising edge of the picture has a rising
edge of the sound at a fixed distance (the player's start-up and the server's latency, the
same for every edge)."""
import ctypes
import ctypes.util
import math
import struct
import subprocess
import sys
import time
import wave

seconds, period, on, path = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
rate = 48000

# Whole samples per period, so every burst is the same block and starts on its exact moment.
per = round(period * rate)
period = per / rate
bursts = int((seconds - on) / period)
with wave.open(path, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    silence = struct.pack("<hh", 0, 0)
    block = bytearray()
    for i in range(per):
        v = int(12000 * math.sin(2 * math.pi * 1000 * i / rate)) if i < on * rate else 0
        block += struct.pack("<hh", v, v)
    w.writeframes(silence * per)
    for _ in range(bursts):
        w.writeframes(bytes(block))
    w.writeframes(silence * (2 * rate))

x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit("no X display")
root = x.XDefaultRootWindow(dpy)


def paint(pixel):
    x.XSetWindowBackground(dpy, root, pixel)
    x.XClearWindow(dpy, root)
    x.XSync(dpy, 0)


def sleep_until(t):
    while True:
        left = t - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(left, 0.05) if left > 0.002 else 0)


paint(0)
# The player's own large buffer keeps a busy machine from starving the server of sound (which would
# shift the rest of it later).
player = subprocess.Popen(["paplay", path])
t0 = time.monotonic()
k = 1
while k <= bursts:
    sleep_until(t0 + k * period)
    paint(0xFFFFFF)
    sleep_until(t0 + k * period + on)
    paint(0)
    k += 1
player.wait()
print(bursts, "flashes", file=sys.stderr)
