#!/usr/bin/env bash
# Encodes the same 100-frame 1280×720 screen recording with WriteGif, with ffmpeg (palettegen +
# paletteuse with their defaults: one palette of 256 colours for the whole clip, sierra2_4a
# dithering; two passes in one command, the usual high-quality recipe) and with ImageMagick's
# convert (its defaults), and prints frames per second
# (median wall time), CPU seconds (user + system, all threads, median), file size and PSNR against
# the source (all frames, RGB, decoded by ffmpeg). The speed ratios are printed with the quality
# of both beside them: a faster encoder with a lower PSNR has made a different trade, not the same
# file faster.
#
#   bench/gif/run_gif_bench.sh BUILD_DIR [ROUNDS [CONVERT_ROUNDS]]
#
# All three are timed as whole processes that read the same raw BGRA file (in the page cache)
# and write a GIF: no image decoding is timed, and each pays its own start-up. The runs are
# interleaved (WriteGif, ffmpeg, convert in each round; ROUNDS default 7). convert needs minutes
# per run, so it takes part only in the first CONVERT_ROUNDS rounds (default 1). WriteGif runs on
# one thread; ffmpeg and convert may use every core: compare the CPU columns for the work done.
set -eu
build=${1:?usage: run_gif_bench.sh BUILD_DIR [ROUNDS [CONVERT_ROUNDS]]}
rounds=${2:-7}
convert_rounds=${3:-1}
tool=$build/bench/gif/gif_bench
[ -x "$tool" ] || { echo "build the gif_bench target first" >&2; exit 1; }
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
W=1280 H=720 N=100

median() { grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# "wall cpu load" of one run of a command: seconds, and the load average at its end.
seconds() {
  local TIMEFORMAT='%R %U %S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  echo "$t $(cut -d' ' -f1 /proc/loadavg)" | awk '{printf "%.4f %.4f %s\n", $1, $2 + $3, $4}'
}
# Median of a column: 1 wall, 2 cpu, 3 load.
col() { awk -v c="$1" '{print $c}' | median; }

echo "drawing $N frames of ${W}x${H}..." >&2
"$tool" frames "$work" 0
raw=(-f rawvideo -pix_fmt bgra -s ${W}x${H} -framerate 10 -i "$work/frames.bgra")
ffargs=(-filter_complex "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse")
echo "WriteGif: $tool encode DIR (one thread)"
echo "ffmpeg: $(ffmpeg -version | head -1 | cut -d' ' -f1-3), -filter_complex \"${ffargs[1]}\" (palettegen/paletteuse defaults)"
echo "convert: $("$convert" -version | head -1 | cut -d' ' -f2-4), -delay 10 -loop 0 (its defaults)"
echo "$(nproc) cores; $rounds interleaved rounds (convert in the first $convert_rounds)"

orv_times="" ff_times="" im_times=""
# A first run of each, untimed: the raw file in the page cache, the programs' libraries loaded.
"$tool" encode "$work"
ffmpeg -y -nostdin -v error "${raw[@]}" "${ffargs[@]}" "$work/ffmpeg.gif"
for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)) of $rounds..." >&2
  orv_times+="$(seconds "$tool" encode "$work")"$'\n'
  ff_times+="$(seconds ffmpeg -y -nostdin -v error "${raw[@]}" "${ffargs[@]}" "$work/ffmpeg.gif")"$'\n'
  if [ "$r" -lt "$convert_rounds" ]; then
    im_times+="$(seconds "$convert" -size ${W}x${H} -depth 8 "bgra:$work/frames.bgra" -delay 10 -loop 0 "$work/magick.gif")"$'\n'
  fi
done

psnr() {
  ffmpeg -nostdin -v error -i "$1" -fps_mode passthrough -f rawvideo -pix_fmt rgba "$work/decoded.rgba"
  "$tool" psnr "$work/frames.bgra" "$work/decoded.rgba" $W $H $N
  rm -f "$work/decoded.rgba"
}
declare -A wall cpu load db size
for enc in orv ff im; do
  v=${enc}_times
  [ -n "${!v}" ] || continue
  wall[$enc]=$(echo "${!v}" | col 1); cpu[$enc]=$(echo "${!v}" | col 2); load[$enc]=$(echo "${!v}" | col 3)
done
db[orv]=$(psnr "$work/orvello.gif"); size[orv]=$(stat -c %s "$work/orvello.gif")
db[ff]=$(psnr "$work/ffmpeg.gif"); size[ff]=$(stat -c %s "$work/ffmpeg.gif")
if [ -n "$im_times" ]; then db[im]=$(psnr "$work/magick.gif"); size[im]=$(stat -c %s "$work/magick.gif"); fi

printf '\n%-22s %10s %10s %10s %12s %10s %6s\n' encoder "wall s" "frames/s" "CPU s" "size (KiB)" "PSNR dB" load
row() {
  printf '%-22s %10.3f %10.1f %10.3f %12d %10s %6s\n' "$1" "${wall[$2]}" "$(echo "$N / ${wall[$2]}" | bc -l)" \
    "${cpu[$2]}" $((size[$2] / 1024)) "${db[$2]}" "${load[$2]}"
}
row "WriteGif" orv
row "ffmpeg palettegen/use" ff
[ -z "$im_times" ] || row "ImageMagick convert" im
vs() {
  printf 'WriteGif vs %s: %.1fx frames/s, %.1fx less CPU, %.2fx the size; PSNR %s dB against %s dB (%+.1f dB)\n' "$1" \
    "$(echo "${wall[$2]} / ${wall[orv]}" | bc -l)" "$(echo "${cpu[$2]} / ${cpu[orv]}" | bc -l)" \
    "$(echo "${size[orv]} / ${size[$2]}" | bc -l)" "${db[orv]}" "${db[$2]}" "$(echo "${db[orv]} - ${db[$2]}" | bc -l)"
}
echo
vs ffmpeg ff
[ -z "$im_times" ] || vs convert im
echo "runs (wall s, CPU s, load):"
echo "  WriteGif: $(echo $orv_times)"
echo "  ffmpeg:   $(echo $ff_times)"
echo "  convert:  $(echo $im_times)"
