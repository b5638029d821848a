#!/usr/bin/env bash
# The per-frame BGRA → NV12 conversion (scalar against SSE2 and AVX2, 1080p and 4K, medians), and
# encoding the same synthetic 1080p30 screen frames to H.264 MP4 with Orvello's VideoWriter and
# with `ffmpeg -f rawvideo … -c:v libx264`, same bit rate (width × height × fps × 0.14), preset,
# key-frame interval and no B-frames, side by side: CPU seconds (medians of the repeats), wall
# seconds and file size.
#
#   bench/media/run_media_bench.sh BUILD_DIR [REPEATS [SECONDS]]
#
# Orvello's CPU time is its whole process: frame drawing (given separately below), conversion,
# encoder threads and the finishing rewrite with the index in front. ffmpeg's is its own process
# (-benchmark); it reads the frames from media_bench through a pipe.
set -eu
build=${1:?usage: run_media_bench.sh BUILD_DIR [REPEATS [SECONDS]]}
repeats=${2:-3}
seconds=${3:-10}
tool=$build/bench/media/media_bench
[ -x "$tool" ] || { echo "build the media_bench target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "needs ffmpeg" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
W=1920 H=1080 FPS=30
N=$((FPS * seconds))
RATE=$((W * H * FPS * 14 / 100))

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

echo "== BGRA to NV12, one frame"
"$tool" nv12 31

echo
echo "== H.264 encoding, ${W}x${H} at ${FPS} fps, $N frames, $RATE bit/s, preset veryfast, $repeats runs"
TIMEFORMAT='%U %S'
draw=$({ time "$tool" raw $W $H $N >/dev/null; } 2>&1 | awk '{print $1 + $2}')
orv_cpu="" orv_wall="" ff_cpu="" ff_wall=""
for _ in $(seq "$repeats"); do
  read -r cpu wall < <("$tool" encode $W $H $FPS $N "$work/orvello.mp4")
  orv_cpu+="$cpu"$'\n'; orv_wall+="$wall"$'\n'
  bench=$("$tool" raw $W $H $N | ffmpeg -nostdin -y -v info -nostats -benchmark \
    -f rawvideo -pix_fmt bgra -s ${W}x${H} -framerate $FPS -i - \
    -c:v libx264 -preset veryfast -b:v $RATE -g $FPS -bf 0 -pix_fmt nv12 \
    -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
    -movflags +faststart "$work/ffmpeg.mp4" 2>&1 | grep '^bench: utime')
  # bench: utime=12.3s stime=0.4s rtime=6.1s
  ff_cpu+="$(echo "$bench" | sed -E 's/.*utime=([0-9.]+)s stime=([0-9.]+)s.*/\1 \2/' | awk '{print $1 + $2}')"$'\n'
  ff_wall+="$(echo "$bench" | sed -E 's/.*rtime=([0-9.]+)s.*/\1/')"$'\n'
done
size() { stat -c %s "$1" | awk '{printf "%.1f", $1 / 1048576}'; }
frames() { ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
oc=$(echo -n "$orv_cpu" | median) ow=$(echo -n "$orv_wall" | median)
fc=$(echo -n "$ff_cpu" | median) fw=$(echo -n "$ff_wall" | median)
printf '%-28s %10s %10s %12s %8s %10s\n' encoder "CPU s" "wall s" "frames/s" frames "size MiB"
printf '%-28s %10.2f %10.2f %12.1f %8s %10s\n' "Orvello VideoWriter" "$oc" "$ow" "$(echo "$N $ow" | awk '{print $1/$2}')" "$(frames "$work/orvello.mp4")" "$(size "$work/orvello.mp4")"
printf '%-28s %10.2f %10.2f %12.1f %8s %10s\n' "ffmpeg -c:v libx264" "$fc" "$fw" "$(echo "$N $fw" | awk '{print $1/$2}')" "$(frames "$work/ffmpeg.mp4")" "$(size "$work/ffmpeg.mp4")"
printf 'CPU ratio Orvello / ffmpeg: %.2f (drawing the frames costs Orvello %.2f s of that)\n' "$(echo "$oc $fc" | awk '{print $1/$2}')" "$draw"
