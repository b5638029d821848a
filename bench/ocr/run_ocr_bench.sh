#!/usr/bin/env bash
# Text recognition side by side: `orvello --ocr IMG` against `tesseract IMG - --psm 3` (default
# settings) on 1920×1080 screenshot-like pictures with known text (an interface dialog, a
# terminal, a web page, a dark-mode window; made by ocr_bench_images). Prints the median wall
# time of each and its character error rate against the known text (Levenshtein distance over
# the text with white space collapsed, divided by the known text's length).
# Targets: orvello's time ≤ 0.5× tesseract's, and its error rate ≤ tesseract's on every picture.
#
#   bench/ocr/run_ocr_bench.sh BUILD_DIR [runs]
#
# Needs the tesseract command (apt-get install tesseract-ocr) and the ocr_bench_images target.
set -eu
build=${1:?usage: run_ocr_bench.sh BUILD_DIR [runs]}
runs=${2:-5}
orvello=$build/orvello
images=$build/bench/ocr/ocr_bench_images
[ -x "$orvello" ] && [ -x "$images" ] || { echo "build first: ninja -C $build orvello ocr_bench_images" >&2; exit 1; }
command -v tesseract >/dev/null || { echo "needs the tesseract command (tesseract-ocr)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Private settings and temporary folders: the benchmark never touches the user's.
export XDG_CONFIG_HOME=$work/cfg XDG_RUNTIME_DIR=$work/rt QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset OMP_THREAD_LIMIT
"$images" "$work"

# Median wall time (ms) of a command; its output of the last run goes to $work/out.txt.
time_ms() {
  local i s e
  for ((i = 0; i < runs; i++)); do
    s=$(date +%s%N)
    "$@" >"$work/out.txt" 2>/dev/null || true
    e=$(date +%s%N)
    echo $(((e - s) / 1000000))
  done | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

cer() {
  python3 - "$1" "$2" <<'PY'
import sys
norm = lambda p: " ".join(open(p, encoding="utf-8", errors="replace").read().split())
a, b = norm(sys.argv[1]), norm(sys.argv[2])
prev = list(range(len(b) + 1))
for i, ca in enumerate(a, 1):
    cur = [i] + [0] * len(b)
    for j, cb in enumerate(b, 1):
        cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb))
    prev = cur
print("%.4f" % (prev[len(b)] / max(1, len(a))))
PY
}

printf '%-9s %12s %12s %7s %10s %10s  %s\n' picture "orvello ms" "tess. ms" "×tess." "orvello CER" "tess. CER" targets
fail=0
for name in ui terminal web dark; do
  img=$work/$name.png
  to=$(time_ms "$orvello" --ocr "$img"); cp "$work/out.txt" "$work/$name.orvello"
  tt=$(time_ms tesseract "$img" - --psm 3); cp "$work/out.txt" "$work/$name.tess"
  co=$(cer "$work/$name.txt" "$work/$name.orvello")
  ct=$(cer "$work/$name.txt" "$work/$name.tess")
  ratio=$(awk -v a="$to" -v b="$tt" 'BEGIN {printf "%.2f", a / b}')
  ok=$(awk -v r="$ratio" -v a="$co" -v b="$ct" 'BEGIN {print (r <= 0.5 && a <= b) ? "met" : "MISSED"}')
  [ "$ok" = met ] || fail=1
  printf '%-9s %12s %12s %7s %10s %10s  %s\n' "$name" "$to" "$tt" "$ratio" "$co" "$ct" "$ok"
done
exit $fail
