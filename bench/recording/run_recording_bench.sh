#!/usr/bin/env bash
# Screen recording at 1080p30 and 1080p60 on one Xvfb screen with moving content, side by side
# with `ffmpeg -f x11grab … -c:v libx264` at the same size, rate, bit rate (width × height × fps
# × 0.14), preset (veryfast), key-frame interval and no B-frames:
# CPU seconds per recorded second (the ratio is the figure to watch), frames written, frames
# dropped (the recorder's own count, and both files' shortfall against seconds × fps), and size.
#
#   bench/recording/run_recording_bench.sh BUILD_DIR [SECONDS]
#
# Orvello's CPU time is its whole process (grabs over shared memory, pointer overlays, NV12
# conversion, encoder threads, the finishing rewrite). ffmpeg's is its own (-benchmark). The
# content painter runs in both cases and is counted in neither.
set -eu
build=${1:?usage: run_recording_bench.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
tool=$build/bench/recording/record_bench
[ -x "$tool" ] || { echo "build the record_bench target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "needs ffmpeg" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../screen.sh"
work=$(mktemp -d)
painter=
trap '[ -n "$painter" ] && kill $painter 2>/dev/null; stop_screen; rm -rf "$work"' EXIT
W=1920 H=1080

# Moving content: a desktop picture with a window-sized block that moves, shown on the root
# window about twenty times a second.
desktop_picture $W $H "$work/desk.png"
for i in $(seq 0 9); do
  convert "$work/desk.png" -fill "#d04030" -draw "rectangle $((200 + i * 120)),300 $((600 + i * 120)),700" "$work/m$i.png"
done
start_screen ${W}x${H}
( while :; do for i in $(seq 0 9); do display -window root "$work/m$i.png" 2>/dev/null; sleep 0.05; done; done ) &
painter=$!
sleep 1

frames() { ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
printf '%-26s %4s %10s %10s %8s %9s %9s %9s\n' recorder fps "CPU s" "CPU s/s" frames dropped shortfall "size MiB"
for fps in 30 60; do
  rate=$((W * H * fps * 14 / 100))
  [ $rate -gt 24000000 ] && rate=24000000
  read -r oframes odropped ocpu owall obytes < <("$tool" "$seconds" $fps $W $H "$work/orvello.mp4")
  bench=$(ffmpeg -nostdin -y -v info -nostats -benchmark -f x11grab -framerate $fps -video_size ${W}x${H} \
    -draw_mouse 1 -i "$DISPLAY+0,0" -t "$seconds" \
    -c:v libx264 -preset veryfast -b:v $rate -g $fps -bf 0 -pix_fmt nv12 \
    -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
    -movflags +faststart "$work/ffmpeg.mp4" 2>&1 | grep '^bench: utime')
  fcpu=$(echo "$bench" | sed -E 's/.*utime=([0-9.]+)s stime=([0-9.]+)s.*/\1 \2/' | awk '{print $1 + $2}')
  want=$((seconds * fps))
  of=$(frames "$work/orvello.mp4") ff=$(frames "$work/ffmpeg.mp4")
  printf '%-26s %4d %10.2f %10.3f %8d %9d %9d %9.1f\n' "Orvello recorder" $fps "$ocpu" "$(echo "$ocpu $seconds" | awk '{print $1/$2}')" \
    "$of" "$odropped" $((want - of)) "$(echo "$obytes" | awk '{print $1/1048576}')"
  printf '%-26s %4d %10.2f %10.3f %8d %9s %9d %9.1f\n' "ffmpeg x11grab + libx264" $fps "$fcpu" "$(echo "$fcpu $seconds" | awk '{print $1/$2}')" \
    "$ff" "-" $((want - ff)) "$(stat -c %s "$work/ffmpeg.mp4" | awk '{print $1/1048576}')"
  printf '  CPU ratio Orvello / ffmpeg at %d fps: %.2f; dropped %.2f %% (target under 0.5 %% at 30 fps)\n' $fps \
    "$(echo "$ocpu $fcpu" | awk '{print $1/$2}')" "$(echo "$odropped $want" | awk '{print 100*$1/$2}')"
done
