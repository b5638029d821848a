#!/usr/bin/env bash
# A/V drift of a recording with system sound: the screen flashes white and a 1 kHz tone sounds over
# the same half seconds, both driven by one clock (drift_driver.py), while the recorder's worker
# records the screen and the default output's monitor of a private PulseAudio server. In the
# decoded file, every rising edge of the picture (a corner's mean luma) is paired with the rising
# edge of the sound nearest it (ffmpeg's silencedetect, sample-exact); their distance is the
# offset. It prints the mean offset over the first and the last 30 edges and the drift (their
# difference; target under 40 ms after 10 minutes).
#
#   bench/recording/run_drift_bench.sh BUILD_DIR [SECONDS]     (default 600)
#   EDGES=FILE: also writes every paired edge (picture time, offset in ms) to FILE.
#   RATE=48000: the server's output runs at that rate (default: the server's, 44.1 kHz).
#
# The offset itself includes the test rig's own delay between the picture and the sound (the
# player's start-up and buffering), the same for every edge; the drift does not. The flashes
# come every 1.007 s, so their phase against the 30 fps frame slots sweeps through the frame
# and the frame quantisation averages out instead of biasing one end.
set -eu
build=${1:?usage: run_drift_bench.sh BUILD_DIR [SECONDS]}
seconds=${2:-600}
tool=$build/bench/recording/record_bench
[ -x "$tool" ] || { echo "build the record_bench target first" >&2; exit 1; }
for t in ffmpeg ffprobe pulseaudio pactl paplay python3; do
  command -v $t >/dev/null || { echo "needs $t" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../screen.sh"
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  stop_screen; wait 2>/dev/null; rm -rf "$work"
}
trap cleanup EXIT
period=1.007 on=0.5

# A private sound server: a null output (the default) whose monitor carries what paplay plays.
export XDG_RUNTIME_DIR=$work/run HOME=$work XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$work/pulse.sock
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-level=error \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse.sock" \
  -L "module-null-sink sink_name=bench${RATE:+ rate=$RATE}" -L module-always-sink >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink bench

start_screen 640x480
"$tool" $((${seconds%.*} + 4)) 30 640 480 "$work/drift.mp4" sound >"$work/rec.out" 2>"$work/rec.err" &
rec=$!
sleep 1.5
python3 "$here/drift_driver.py" "$seconds" $period $on "$work/burst.wav" 2>"$work/driver.err"
wait $rec || { echo "recording failed: $(cat "$work/rec.err")" >&2; exit 1; }
[ -s "$work/rec.err" ] && sed 's/^/recorder: /' "$work/rec.err" >&2
grep -h "^sound: " "$XDG_CONFIG_HOME/Orvello/recorder.log" 2>/dev/null || true

ffprobe -v error -f lavfi -i "movie=$work/drift.mp4,crop=32:32:8:8,signalstats" \
  -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0 >"$work/luma.csv"
ffmpeg -nostdin -v info -i "$work/drift.mp4" -map 0:a -af silencedetect=n=-30dB:d=0.2 -f null - 2>&1 |
  sed -n 's/.*silence_end: \([0-9.]*\).*/\1/p' >"$work/sound.txt"
read -r frames dropped cpu wall bytes <"$work/rec.out"
python3 - "$work/luma.csv" "$work/sound.txt" "$period" "$frames" "$dropped" "${EDGES:-}" <<'PY'
import sys
luma, sound, period, frames, dropped, edges = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
pics = []
for line in open(luma):
    parts = line.strip().split(",")
    if len(parts) >= 2 and parts[0] and parts[1]:
        pics.append((float(parts[0]), float(parts[1])))
pics.sort()
video = [t for (t, y), (_, before) in zip(pics[1:], pics) if y > 128 and before <= 128]
audio = [float(l) for l in open(sound) if l.strip()]
pairs = []
for v in video:
    a = min(audio, key=lambda a: abs(a - v), default=None)
    if a is not None and abs(a - v) < period / 2:
        pairs.append((v, (a - v) * 1000))
if edges:
    with open(edges, "w") as f:
        for v, o in pairs:
            f.write(f"{v:.3f} {o:.1f}\n")
if len(pairs) < 10:
    sys.exit(f"too few edges: {len(video)} in the picture, {len(audio)} in the sound, {len(pairs)} paired")
n = min(30, len(pairs) // 2)
first = sum(o for _, o in pairs[:n]) / n
last = sum(o for _, o in pairs[-n:]) / n
print(f"recording: {frames} frames, {dropped} dropped; {len(video)} flashes seen, {len(audio)} bursts heard, {len(pairs)} paired")
print(f"offset (sound after picture) at {pairs[0][0]:.0f}-{pairs[n-1][0]:.0f} s: {first:7.1f} ms")
print(f"offset (sound after picture) at {pairs[-n][0]:.0f}-{pairs[-1][0]:.0f} s: {last:7.1f} ms")
spread = max(o for _, o in pairs) - min(o for _, o in pairs)
print(f"drift over {pairs[-1][0] - pairs[0][0]:.0f} s: {last - first:+.1f} ms (target: under 40 ms after 10 minutes); spread of single edges {spread:.1f} ms")
PY
