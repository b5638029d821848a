#!/usr/bin/env bash
# Encodes the same 100-frame 1280×720 screen recording with WriteGif, with ffmpeg (palettegen +
# paletteuse, two passes in one command) and with ImageMagick's convert, side by side in one run,
# and prints frames per second (median wall time of the repeats), CPU seconds (user + system,
# median), file size and PSNR against the source (all frames, RGB, decoded by ffmpeg).
#
#   bench/gif/run_gif_bench.sh BUILD_DIR [REPEATS [CONVERT_REPEATS]]
#
# All three read the frames from memory or a raw file (no image decoding is timed). WriteGif runs
# on one thread; ffmpeg and convert may use both cores. convert needs minutes per run, so it runs
# once unless told otherwise.
set -eu
build=${1:?usage: run_gif_bench.sh BUILD_DIR [REPEATS]}
repeats=${2:-3}
convert_repeats=${3:-1}
tool=$build/bench/gif/gif_bench
[ -x "$tool" ] || { echo "build the gif_bench target first" >&2; exit 1; }
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
W=1280 H=720 N=100

median() { grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# "wall cpu" seconds of one run of a command.
seconds() {
  local TIMEFORMAT='%R %U %S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  echo "$t" | awk '{printf "%.4f %.4f\n", $1, $2 + $3}'
}
# Median of the first (wall) or second (cpu) column.
col() { awk -v c="$1" '{print $c}' | median; }

echo "drawing $N frames of ${W}x${H} and timing WriteGif ($repeats runs)..." >&2
orv_times=$("$tool" frames "$work" "$repeats")
raw=(-f rawvideo -pix_fmt bgra -s ${W}x${H} -framerate 10 -i "$work/frames.bgra")

ff_times=""
for _ in $(seq "$repeats"); do
  echo "ffmpeg..." >&2
  ff_times+="$(seconds ffmpeg -y -nostdin -v error "${raw[@]}" \
    -filter_complex "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse" "$work/ffmpeg.gif")"$'\n'
done
im_times=""
for _ in $(seq "$convert_repeats"); do
  echo "convert..." >&2
  im_times+="$(seconds "$convert" -size ${W}x${H} -depth 8 "bgra:$work/frames.bgra" -delay 10 -loop 0 "$work/magick.gif")"$'\n'
done

psnr() {
  ffmpeg -nostdin -v error -i "$1" -fps_mode passthrough -f rawvideo -pix_fmt rgba "$work/decoded.rgba"
  "$tool" psnr "$work/frames.bgra" "$work/decoded.rgba" $W $H $N
  rm -f "$work/decoded.rgba"
}

orv=$(echo "$orv_times" | col 1) orv_cpu=$(echo "$orv_times" | col 2)
ff=$(echo "$ff_times" | col 1) ff_cpu=$(echo "$ff_times" | col 2)
im=$(echo "$im_times" | col 1) im_cpu=$(echo "$im_times" | col 2)
printf '\n%-22s %10s %10s %10s %12s %10s\n' encoder "wall s" "frames/s" "CPU s" "size (KiB)" "PSNR dB"
row() {
  printf '%-22s %10.3f %10.1f %10.3f %12d %10s\n' "$1" "$2" "$(echo "$N / $2" | bc -l)" "$3" \
    $(($(stat -c %s "$4") / 1024)) "$(psnr "$4")"
}
row "WriteGif" "$orv" "$orv_cpu" "$work/orvello.gif"
row "ffmpeg palettegen/use" "$ff" "$ff_cpu" "$work/ffmpeg.gif"
row "ImageMagick convert" "$im" "$im_cpu" "$work/magick.gif"
printf '\nWriteGif vs ffmpeg: %.1fx frames/s, %.1fx less CPU\n' "$(echo "$ff / $orv" | bc -l)" "$(echo "$ff_cpu / $orv_cpu" | bc -l)"
printf 'WriteGif vs convert: %.1fx frames/s, %.1fx less CPU\n' "$(echo "$im / $orv" | bc -l)" "$(echo "$im_cpu / $orv_cpu" | bc -l)"
echo "runs, wall and CPU seconds:"
echo "  WriteGif: $(echo $orv_times)"
echo "  ffmpeg:   $(echo $ff_times)"
echo "  convert:  $(echo $im_times)"
