#!/usr/bin/env python3
"""One recording with SimpleScreenRecorder, driven through the commands it reads on stdin.

  ssr_run.py SETTINGS SECONDS LOG

Starts `simplescreenrecorder` hidden with SETTINGS (what to record and how), gives it time to
come up, sends record-start, record-save after SECONDS, waits for the file to be finished and
quits. Prints: cpu_seconds origin_wallclock_ns

cpu_seconds is the process's CPU time from just before record-start to its exit (the start-up
before it, loading Qt and listing sound devices, is left out; finishing the file is counted, as
it is for the others). The recorder does not say where its file's timeline begins; its first
grab follows soon after the "Input thread started" line of its log (a wall-clock time to the
millisecond), which is printed as its origin. latency.py checks it against the screen's counter
(the "aligned" latency does without it)."""
import datetime
import os
import resource
import subprocess
import sys
import time

settings, seconds, log = sys.argv[1], float(sys.argv[2]), sys.argv[3]


def log_has(text):
    try:
        with open(log, errors="replace") as f:
            return any(text in line for line in f)
    except FileNotFoundError:
        return False


def wait_for(text, limit):
    end = time.monotonic() + limit
    while not log_has(text):
        if time.monotonic() > end:
            sys.exit(f"SimpleScreenRecorder: no '{text}' in its log after {limit:.0f} s")
        time.sleep(0.05)


def cpu_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


proc = subprocess.Popen(["simplescreenrecorder", f"--settingsfile={settings}", f"--logfile={log}", "--no-systray",
                         "--start-hidden"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, text=True)
try:
    # Its last start-up step is listing the sound sources; then it idles, reading stdin.
    wait_for("[PulseAudioInput::GetSourceList]", 60)
    time.sleep(1.0)
    before = cpu_of(proc.pid)
    proc.stdin.write("record-start\n")
    proc.stdin.flush()
    wait_for("[X11Input::InputThread] Input thread started.", 30)
    time.sleep(seconds)
    proc.stdin.write("record-save\n")
    proc.stdin.flush()
    wait_for("[PageRecord::StopPage] Stopped page.", 120)
    proc.stdin.write("quit\n")
    proc.stdin.flush()
    proc.wait(60)
except BaseException:
    proc.kill()
    proc.wait()
    raise
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = usage.ru_utime + usage.ru_stime - before

origin = None
with open(log, errors="replace") as f:
    for line in f:
        if "[X11Input::InputThread] Input thread started." in line:
            stamp = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")
            origin = round(stamp.timestamp() * 1e9)
if origin is None:
    sys.exit("SimpleScreenRecorder: its log has no start time")
print(f"{cpu:.2f} {origin}")
