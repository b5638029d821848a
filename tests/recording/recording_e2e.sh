#!/usr/bin/env bash
# Records with the real program on a private display, driven by its hotkeys: a recording killed
# with SIGKILL still plays up to its last seconds; a stopped one is a finished MP4 (or GIF) and
# nothing else is left in the folder; a full disk (a file-size limit) stops the recording with
# its message and keeps what was written, playable; with a private sound server playing a tone and
# FFmpeg's one-colour picture as the webcam, the file carries the tone and the circle. Every wait
# polls for a condition.
set -u
ORVELLO=${1:?usage: recording_e2e.sh ORVELLO}
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$XDG_CONFIG_HOME/Orvello" "$work/caps" && chmod 700 "$XDG_RUNTIME_DIR"
app= painter= sound= player=
cleanup() {
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null
  [ -n "$painter" ] && kill "$painter" 2>/dev/null
  [ -n "$player" ] && kill "$player" 2>/dev/null
  [ -n "$sound" ] && kill "$sound" 2>/dev/null
  wait 2>/dev/null; rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$log" ] && sed 's/^/  recorder.log: /' "$log"; exit 1; }
ok() { echo "ok: $*"; }
# wait_for DESCRIPTION COMMAND...: polls the command for up to 60 s.
wait_for() {
  local what=$1; shift
  for _ in $(seq 1 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}
log=$XDG_CONFIG_HOME/Orvello/recorder.log
logged() { grep -q "$1" "$log" 2>/dev/null; }
bar_shown() { xdotool search --onlyvisible --name '^Orvello recorder$'; }
newest() { ls -t "$work/caps"/*."$1" 2>/dev/null | head -1; }
frames_in() { ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1" 2>/dev/null; }
has_frames() { local f; f=$(newest mp4); [ -n "$f" ] && [ "$(frames_in "$f")" -ge "$1" ] 2>/dev/null; }

# A 640 × 480 area (the last region), no countdown, nothing opened afterwards, no sound unless
# the arguments (more key=value lines) say otherwise.
write_settings() {
  { printf '%s\n' "[Orvello]" Selection=5 LastL=100 LastT=80 LastR=740 LastB=560 RecCountdown=0 AfterRecord=3 \
      Fps=30 GifFps=10 Mic=0 "Folder=$work/caps" "$@"; } >"$XDG_CONFIG_HOME/Orvello/settings.ini"
}
write_settings SysAudio=0

# Moving content: the root window cycles through pictures of noise.
for i in 1 2 3; do convert -size 800x600 xc: +noise Random "$work/noise$i.png" || fail "could not make noise pictures"; done
( while :; do for i in 1 2 3; do display -window root "$work/noise$i.png" 2>/dev/null; sleep 0.1; done; done ) &
painter=$!

start_app() { # "limited": writes fail beyond 1500 KiB (EFBIG, as on a full disk)
  if [ "${1:-}" = limited ]; then
    ( trap '' XFSZ; ulimit -f 1500; exec "$ORVELLO" /tray ) >>"$work/app.log" 2>&1 &
  else
    "$ORVELLO" /tray >>"$work/app.log" 2>&1 &
  fi
  app=$!
  wait_for "the program to listen" test -S "$XDG_RUNTIME_DIR/OrvelloSingleInstance.socket"
}
stop_app() {
  kill -TERM "$app" 2>/dev/null; wait "$app" 2>/dev/null; app=
  rm -f "$XDG_RUNTIME_DIR/OrvelloSingleInstance.socket"
}
start_recording() { # $1: the hotkey of the recording kind
  rm -f "$log"
  xdotool key "$1"
  wait_for "the recorder bar" bar_shown
  xdotool key shift+F9
  wait_for "the first frame" logged "first frame"
}

# 1. Killed mid-recording: the fragments on disk play.
start_app
start_recording shift+Print
wait_for "three seconds on disk" has_frames 60
kill -9 "$app"; wait "$app" 2>/dev/null; app=
rm -f "$XDG_RUNTIME_DIR/OrvelloSingleInstance.socket"
killed=$(newest mp4)
[ "$(ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height -of csv=p=0 "$killed")" = "h264,640,480" ] ||
  fail "the killed recording's stream"
n=$(frames_in "$killed"); [ "${n:-0}" -ge 60 ] || fail "the killed recording decodes only ${n:-0} frames"
ffmpeg -v error -i "$killed" -f null - 2>"$work/decode.err" || fail "the killed recording does not decode: $(head -3 "$work/decode.err")"
ok "killed with SIGKILL after $n frames: the file plays"
rm -f "$killed"

# 2. Stopped with Shift+F10: a finished MP4 with its index at the front, announced in the log.
start_app
start_recording shift+Print
wait_for "a second of video" has_frames 30
xdotool key shift+F10
wait_for "the recording to be saved" logged "finished: saved"
bar_shown && fail "the bar stayed after the recording"
saved=$(newest mp4)
[ "$(ls -A "$work/caps" | wc -l)" = 1 ] || fail "left behind: $(ls -A "$work/caps")"
tags=$(ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height,color_space,color_range,color_transfer,color_primaries -of csv=p=0 "$saved")
[ "$tags" = "h264,640,480,tv,bt709,bt709,bt709" ] || fail "saved stream: $tags"
# Timestamps follow the clock (late frames are dropped, not queued): never faster than 30 per second.
rate=$(ffprobe -v error -select_streams v -show_entries stream=avg_frame_rate -of csv=p=0 "$saved")
awk -v r="$rate" 'BEGIN { split(r, f, "/"); exit !(f[2] > 0 && f[1] / f[2] > 5 && f[1] / f[2] <= 30.5) }' ||
  fail "average frame rate $rate"
frames=$(frames_in "$saved")
grep -q "finished: saved, $frames frames" "$log" || fail "the log counts other frames than the file's $frames"
head -c 64 "$saved" | grep -q moov || ffprobe -v trace "$saved" 2>&1 | grep -m1 -E "type:'(moov|mdat)'" | grep -q moov ||
  fail "the index is not at the front"
ok "stopped: $frames frames at $rate, $tags"
rm -f "$saved"

# 3. A GIF recording.
start_recording ctrl+shift+Print
xdotool key shift+F10
wait_for "the GIF to be saved" logged "finished: saved"
gif=$(newest gif)
[ -n "$gif" ] || fail "no GIF"
gframes=$(identify "$gif" | wc -l)
[ "$(identify -format '%w %h\n' "$gif" | head -1)" = "640 480" ] || fail "GIF size"
[ "$gframes" -ge 1 ] || fail "GIF frames"
ok "GIF with $gframes frames"
rm -f "$gif"
stop_app

# 4. A full disk: writes fail past 1.5 MB. The recording stops by itself, says why, and keeps a
# playable file no larger than the limit.
start_app limited
start_recording shift+Print
wait_for "the recording to stop on the full disk" logged "finished: saved"
grep -q "disk is full" "$log" || fail "no disk-full message"
full=$(newest mp4)
size=$(stat -c %s "$full")
[ "$size" -le $((1500 * 1024)) ] || fail "the file grew past the limit: $size"
n=$(frames_in "$full"); [ "${n:-0}" -ge 30 ] || fail "the kept file decodes only ${n:-0} frames"
[ "$(ls -A "$work/caps" | wc -l)" = 1 ] || fail "left behind: $(ls -A "$work/caps")"
ok "full disk: stopped with its message, kept $n playable frames in $size bytes"
stop_app

# 5. Sound and webcam: a private PulseAudio whose default output plays a 1 kHz tone, recorded as
# system sound; the webcam is FFmpeg's picture of one colour, its circle in the bottom right corner.
if command -v pulseaudio >/dev/null && command -v paplay >/dev/null; then
  export PULSE_SERVER=unix:$work/pulse.sock
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-level=error \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse.sock" \
    -L "module-null-sink sink_name=e2e" -L module-always-sink >/dev/null 2>&1 &
  sound=$!
  wait_for "the sound server" pactl info
  pactl set-default-sink e2e
  ffmpeg -v error -f lavfi -i "sine=f=1000:d=120" -ac 2 -ar 48000 "$work/tone.wav" || fail "could not make the tone"
  paplay "$work/tone.wav" & player=$!
  write_settings SysAudio=1 Webcam=1 CamId=lavfi:color=c=0x2060E0 CamSize=30 CamPos=0
  start_app
  start_recording shift+Print
  grep -q "webcam: lavfi:color" "$log" || fail "the webcam did not open"
  wait_for "two seconds of video" has_frames 60
  xdotool key shift+F10
  wait_for "the recording to be saved" logged "finished: saved"
  av=$(newest mp4)
  audio=$(ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "$av")
  [ "$audio" = "aac,48000,2" ] || fail "sound stream: '$audio'"
  rms=$(ffmpeg -nostdin -v info -i "$av" -map 0:a -af astats -f null - 2>&1 | sed -n 's/.*RMS level dB: \(-*[0-9.]*\).*/\1/p' | tail -1)
  awk -v r="$rms" 'BEGIN { exit !(r > -30) }' || fail "the tone is missing: RMS $rms dB"
  # The circle of a 640 × 480 frame at 30 %: 144 pixels, 12 from the right and bottom edges.
  px=$(ffmpeg -nostdin -v error -sseof -0.5 -i "$av" -frames:v 1 -vf crop=4:4:554:394 -f rawvideo -pix_fmt rgb24 - |
    od -An -tu1 -w3 -N3)
  set -- $px
  [ "${1:-0}" -lt 60 ] && [ "${2:-0}" -gt 70 ] && [ "${2:-0}" -lt 130 ] && [ "${3:-0}" -gt 190 ] ||
    fail "no webcam colour in the circle: rgb $px"
  ok "sound ($audio, RMS $rms dB) and the webcam circle (rgb $px)"
  stop_app
  kill "$player" 2>/dev/null; player=
else
  echo "skipped: sound and webcam (no pulseaudio)"
fi
echo "recording e2e passed"
