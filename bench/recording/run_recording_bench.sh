#!/usr/bin/env bash
# Screen recording at 1080p30 and 1080p60 on one Xvfb screen with moving content, side by side
# with `ffmpeg -f x11grab … -c:v libx264` and SimpleScreenRecorder (when installed) at the same
# size, rate, bit rate (width × height × fps × 0.14), preset (veryfast), key-frame interval and no
# B-frames: CPU seconds per recorded second (the ratio is the figure to watch), frames written,
# frames dropped (the recorder's own count, and each file's shortfall against seconds × fps), size,
# and the latency from a screen change to the first frame showing it.
#
#   bench/recording/run_recording_bench.sh BUILD_DIR [SECONDS [RUNS [RATES]]]
#   SECONDS per recording (default 20), RUNS rounds per rate (default 7), RATES (default "30 60").
#   KEEP=1: the recordings, logs and the driver's log are kept (their folder is printed).
#
# ORV_RECORD_TRACE=1: our recorder prints where its time goes and why frames were dropped
# (RecordingTrace) after each of its runs.
#
# Each round records once with each recorder, one after the other (the order rotates from round to
# round), so load changes hit all alike. Every run prints its own row (with the load average at its
# end); after the rounds, the medians per recorder: CPU s/s, dropped frames in % of seconds × fps
# (the recorder's own count where it reports one: ours, and for ffmpeg the frames it duplicated or
# dropped by its final report; and the file's shortfall for all, which for SimpleScreenRecorder,
# skipping frames, is its drops), and the ratio of our median CPU s/s to each one's.
#
# CPU. Orvello's is its whole process (grabs over shared memory, pointer overlays, NV12
# conversion, encoder threads, the finishing rewrite). ffmpeg's is its own (-benchmark).
# SimpleScreenRecorder's is its process from just before it is told to start until it exits
# (ssr_run.py). The driver moving the content (below) runs in every case and is counted in none.
#
# Latency. While each recorder runs, latency_driver.py keeps a small window on the screen and
# fills it with a new colour every 0.4–0.6 s, noting when the X server had drawn each change
# (after XSync) on the monotonic and on the wall clock. Each recorder's file is decoded frame by
# frame (latency.py); the latency of a change is the time of the first frame showing its colour
# minus the moment of the change, both on one clock. A frame's time is its file time (pts) plus
# the moment the recorder's file time 0 stands for:
#   Orvello   the worker's origin (record_bench prints it), on the monotonic clock;
#   ffmpeg    the input's start time from its log: x11grab stamps each frame with the wall clock
#             just before it grabs it, and ffmpeg starts the file's time at the first frame's stamp;
#   SSR       the wall-clock time (to the millisecond) of its log line "Input thread started",
#             right after which its capture thread stamps and grabs its first frame, time 0 of
#             its file (ssr_run.py).
# Each file's time 0 is thus the recorder's stamp of its first grab, and the latency is what a
# viewer of the file sees: up to a frame interval of waiting for the next grab, plus any shift
# between a picture and its time in the file (frames moved to a constant rate, stamped later than
# grabbed, ...). Median, 95th percentile and worst of the changes inside each recording (about 35
# per 20 s), and how many were seen and missed (no frame showed them within 2.5 s).
#
# The driver also shows a counter stepping every 2 ms, and the value each frame shows says when
# the X server copied its picture. "copy-stamp": that moment minus the frame's stamped time,
# median and 5th–95th percentiles over all frames: how true each recorder's timestamps are (a
# recorder stamping at encoding would show large negative values; under load, grabs waiting in
# the server's queue show as positive ones). "aligned": the latency again, with each file's origin
# moved by its median copy-stamp, on the screen's clock alone: the same measure for all three
# whatever their stated origins are worth (SSR's comes from a log line), though a shift shared by
# all frames of a file disappears from it.
set -eu
build=${1:?usage: run_recording_bench.sh BUILD_DIR [SECONDS [RUNS [RATES]]]}
seconds=${2:-20}
runs=${3:-7}
rates=${4:-30 60}
tool=$build/bench/recording/record_bench
[ -x "$tool" ] || { echo "build the record_bench target first" >&2; exit 1; }
for t in ffmpeg ffprobe python3 convert; do
  command -v $t >/dev/null || { echo "needs $t" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../screen.sh"
work=$(mktemp -d)
[ -z "${KEEP:-}" ] || echo "files in $work"
driver=
# Runs on every exit: a failing step here must not end it early (set -e), or the screen and the
# files would be left behind.
cleanup() {
  set +e
  [ -n "$driver" ] && kill $driver 2>/dev/null
  stop_screen; wait 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"
  return 0
}
trap cleanup EXIT
W=1920 H=1080
# The changing square: top right, clear of the moving block and the pointer (screen centre).
MX=1760 MY=40 MS=128

# SimpleScreenRecorder runs headless here (hidden, no tray icon, commands on stdin); it is left
# out when not installed.
ssr=
command -v simplescreenrecorder >/dev/null && ssr=1
export XDG_RUNTIME_DIR=$work/run HOME=$work
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Moving content: a desktop picture on the root window with a window-sized block moving over it
# twenty times a second, and the latency driver's square and counter (one process for the whole
# run, its log read after each recording).
desktop_picture $W $H "$work/desk.png"
start_screen ${W}x${H} "$work/desk.png"
python3 "$here/latency_driver.py" $MX $MY $MS "$work/changes.txt" &
driver=$!
for _ in $(seq 1 100); do [ -s "$work/changes.txt" ] && break; sleep 0.1; done
sleep 1

frames() { ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
latency() { python3 "$here/latency.py" "$work/changes.txt" "$1" $MX $MY $MS "$2" "$3"; }
row() { # name fps cpu frames own-drops bytes latency-line
  local want=$((seconds * $2)) l=($7)
  # Dropped in % of the frames expected: the recorder's own count where it keeps one, else the
  # file's shortfall.
  local pct=$(echo "$5 $4 $want" | awk '{printf "%.2f", 100 * (($1 == "-") ? $3 - $2 : $1) / $3}')
  printf "$format" "$1" $2 "$3" "$(echo "$3 $seconds" | awk '{printf "%.3f", $1/$2}')" $want "$4" "$5" "$pct" $((want - $4)) \
    "$(echo "$6" | awk '{printf "%.1f", $1/1048576}')" "${l[2]}" "${l[3]}" "${l[4]}" "${l[0]}/${l[1]}" \
    "${l[5]}" "${l[6]}..${l[7]}" "${l[8]}" "${l[9]}" "$(loadavg)"
  # For the medians: CPU s/s, own drops in % ("-" when the recorder does not count them), the
  # file's shortfall in %.
  echo "$3 $4 $5 $want $seconds" |
    awk '{printf "%.4f %s %.3f\n", $1/$5, ($3 == "-") ? "-" : sprintf("%.3f", 100*$3/$4), 100*($4-$2)/$4}' \
    >>"$work/runs-$1-$2"
}
format='%-26s %4s %7s %7s %8s %6s %7s %6s %9s %6s %7s %7s %7s %6s %9s %15s %7s %7s %5s\n'
median() { grep -v '^-$' | sort -g | awk '{a[NR]=$1} END {if (NR == 0) print "-"; else print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
med() { if [ -f "$work/runs-$1-$2" ]; then awk -v c="$3" '{print $c}' "$work/runs-$1-$2" | median; else echo -; fi; }

echo "peers: ffmpeg $(ffmpeg -version | head -1 | cut -d' ' -f3) x11grab + libx264, and SimpleScreenRecorder when installed;" \
  "all at the same size, rate, bit rate (w×h×fps×0.14), preset veryfast, key-frame interval fps, no B-frames"
echo "$runs rounds per rate, recorders in turn (order rotating); $seconds s each"
uptime
echo "Orvello: libx264 preset veryfast, $(nproc) encoder threads (one per processor), NV12 BT.709 limited range"
[ -z "$ssr" ] || echo "SimpleScreenRecorder $(dpkg-query -W -f '${Version}' simplescreenrecorder 2>/dev/null):" \
  "other/mp4, libx264 with options preset=veryfast,g=FPS,bf=0, the same bit rate in kbit/s, its own thread" \
  "count (one per processor: $(nproc)), NV12, cursor recorded, no sound, frame skipping allowed (its settings file" \
  "is kept with KEEP=1)"
printf "$format" recorder fps "CPU s" "CPU s/s" expected frames dropped "drop" shortfall MiB "lat p50" p95 max seen \
  "copy-stamp" "p5..p95" aligned p95 load
printf "$format" "" "" "" "" "" "" "(own)" "%" "(file)" "" ms ms ms /miss "p50 ms" ms "p50 ms" ms ""

ours_run() {
  local fps=$1 oframes odropped ocpu owall obytes oorigin olat
  read -r oframes odropped ocpu owall obytes oorigin < <("$tool" "$seconds" $fps $W $H "$work/orvello.mp4")
  olat=$(latency "$work/orvello.mp4" monotonic "$oorigin")
  row "Orvello recorder" $fps "$ocpu" "$(frames "$work/orvello.mp4")" "$odropped" "$obytes" "$olat"
}

ffmpeg_run() {
  local fps=$1 fcpu fstart flat fdrop
  ffmpeg -nostdin -y -v info -nostats -benchmark -f x11grab -framerate $fps -video_size ${W}x${H} \
    -draw_mouse 1 -i "$DISPLAY+0,0" -t "$seconds" \
    -c:v libx264 -preset veryfast -b:v $rate -g $fps -bf 0 -pix_fmt nv12 \
    -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
    -movflags +faststart "$work/ffmpeg.mp4" >"$work/ffmpeg.log" 2>&1
  fcpu=$(sed -nE 's/^bench: utime=([0-9.]+)s stime=([0-9.]+)s.*/\1 \2/p' "$work/ffmpeg.log" | awk '{print $1 + $2}')
  fstart=$(sed -nE 's/.*Duration: N\/A, start: ([0-9.]+),.*/\1/p' "$work/ffmpeg.log" | head -1)
  flat=$(latency "$work/ffmpeg.mp4" wallclock "$(echo "$fstart" | awk '{printf "%.0f", $1 * 1e9}')")
  # Its own count: frames duplicated (x11grab grabbed late; the constant-rate file repeats the last
  # picture in their place, so the file's length hides them) plus frames dropped, from its final report.
  fdrop=$(grep -o 'dup=[0-9]* drop=[0-9]*' "$work/ffmpeg.log" | tail -1 | tr -c '0-9\n' ' ' | awk '{print $1 + $2}')
  row "ffmpeg x11grab + libx264" $fps "$fcpu" "$(frames "$work/ffmpeg.mp4")" "${fdrop:--}" "$(stat -c %s "$work/ffmpeg.mp4")" "$flat"
}

ssr_run() {
  local fps=$1 scpu sorigin slat
  # Its own encoder settings ("other" codec: libx264 with the same options as ffmpeg's), the
  # pointer recorded, no sound, frames skipped rather than repeated when the input falls behind.
  cat >"$work/ssr.conf" <<EOF
[input]
audio_enabled=false
video_area=fixed
video_x=0
video_y=0
video_w=$W
video_h=$H
video_frame_rate=$fps
video_record_cursor=true
video_scale=false

[output]
file=$work/ssr.mp4
separate_files=false
add_timestamp=false
container=other
container_av=mp4
video_codec=other
video_codec_av=libx264
video_kbit_rate=$((rate / 1000))
video_options="preset=veryfast,g=$fps,bf=0"
video_allow_frame_skipping=true

[record]
hotkey_enable=false
sound_notifications_enable=false
show_recording_area=false

[welcome]
skip_page=true
EOF
  rm -f "$work/ssr.log" "$work/ssr.mp4"
  [ -z "${KEEP:-}" ] || cp "$work/ssr.conf" "$work/ssr-$fps.conf"
  read -r scpu sorigin < <(python3 "$here/ssr_run.py" "$work/ssr.conf" "$seconds" "$work/ssr.log")
  slat=$(latency "$work/ssr.mp4" wallclock "$sorigin")
  row "SimpleScreenRecorder" $fps "$scpu" "$(frames "$work/ssr.mp4")" - "$(stat -c %s "$work/ssr.mp4")" "$slat"
}

for fps in $rates; do
  rate=$((W * H * fps * 14 / 100))
  [ $rate -gt 24000000 ] && rate=24000000
  recorders=(ours_run ffmpeg_run)
  [ -z "$ssr" ] || recorders+=(ssr_run)
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < ${#recorders[@]}; k++)); do
      "${recorders[$(((k + r) % ${#recorders[@]}))]}" $fps
    done
  done
  echo "  medians of $runs runs at $fps fps: CPU s/s, dropped % (own count), dropped % (file's shortfall), ours / this CPU"
  oc=$(med "Orvello recorder" $fps 1)
  for name in "Orvello recorder" "ffmpeg x11grab + libx264" "SimpleScreenRecorder"; do
    [ -f "$work/runs-$name-$fps" ] || continue
    c=$(med "$name" $fps 1)
    printf '    %-26s %7s s/s %8s %% %8s %%   %s\n' "$name" "$c" "$(med "$name" $fps 2)" "$(med "$name" $fps 3)" \
      "$(awk -v a="$oc" -v b="$c" 'BEGIN {printf "%.2f", a / b}')"
  done
  worst=$(awk '{print $2}' "$work/runs-Orvello recorder-$fps" | sort -g | tail -1)
  verdict=$(awk -v m="$(med "Orvello recorder" $fps 2)" -v w="$worst" 'BEGIN {print (m < 0.5 && w < 0.5) ? "met" : "MISSED"}')
  printf '  target: dropped under 0.5 %% in every run at %s fps (ours, own count): median %s %%, worst %s %%: %s\n' \
    $fps "$(med "Orvello recorder" $fps 2)" "$worst" "$verdict"
  if [ -f "$work/runs-SimpleScreenRecorder-$fps" ]; then
    sc=$(med SimpleScreenRecorder $fps 1)
    printf '  target: CPU s/s at most SimpleScreenRecorder'"'"'s (medians): %s against %s: %s\n' "$oc" "$sc" \
      "$(awk -v a="$oc" -v b="$sc" 'BEGIN {print (a <= b) ? "met" : "MISSED"}')"
  fi
done
[ -n "$ssr" ] || echo "SimpleScreenRecorder is not installed (apt-get install simplescreenrecorder): left out"
uptime
