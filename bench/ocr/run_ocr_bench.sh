#!/usr/bin/env bash
# Text recognition side by side: `orvello --ocr IMG` against `OMP_THREAD_LIMIT=1 tesseract IMG -
# --psm 3` (the command line as its users get the most out of it on a small machine: one OpenMP
# thread, automatic page segmentation, its default LSTM engine and the packaged English data) on
# pictures with known text made by ocr_bench_images: 1920×1080 pages (an interface dialog, a
# terminal, a web page, a dark-mode window) and small pictures, what people select most of the
# time (one line of interface text, 900×60, at 11–18 px in four fonts, light and dark; a
# paragraph; a small dialog).
# The two run interleaved (ours, tesseract, ours, …), RUNS times each per picture. Printed per
# picture: median wall time of each, median CPU time (user + system of the process and its
# helpers: ours reads bands of a page on up to 4 threads, tesseract here uses one, so the wall
# ratio and the CPU ratio differ), the wall-time ratio, the character error rate of each against
# the known text (Levenshtein distance over the text with white space collapsed, divided by the
# known text's length) and the load average during the picture's runs. Summary rows give the
# medians over the small pictures.
# Targets: orvello's wall time ≤ 0.5× tesseract's, and its error rate ≤ tesseract's, on every
# picture.
#
#   bench/ocr/run_ocr_bench.sh BUILD_DIR [runs] [name-filter]
#
# Needs the tesseract command (apt-get install tesseract-ocr) and the ocr_bench_images target.
set -eu
build=${1:?usage: run_ocr_bench.sh BUILD_DIR [runs] [name-filter]}
runs=${2:-7}
filter=${3:-}
orvello=$build/orvello
images=$build/bench/ocr/ocr_bench_images
[ -x "$orvello" ] && [ -x "$images" ] || { echo "build first: ninja -C $build orvello ocr_bench_images" >&2; exit 1; }
command -v tesseract >/dev/null || { echo "needs the tesseract command (tesseract-ocr)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Private settings and temporary folders: the benchmark never touches the user's.
export XDG_CONFIG_HOME=$work/cfg XDG_RUNTIME_DIR=$work/rt QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
"$images" "$work"

data=$(tesseract --list-langs 2>&1 | sed -n 's/.*"\(.*\)".*/\1/p' | head -1)
data=${data%/}
echo "peer: OMP_THREAD_LIMIT=1 tesseract IMG - --psm 3   ($(tesseract --version 2>&1 | head -1), data ${data:-?}/eng.traineddata" \
  "$(stat -c %s "${data:-/nonexistent}/eng.traineddata" 2>/dev/null || echo '?') bytes)"
echo "ours:  $orvello --ocr IMG   (one OpenMP thread per engine, bands of a page on up to 4 threads; $(nproc) cores here)"
echo "medians of $runs interleaved runs per picture"

python3 - "$work" "$runs" "$filter" "$orvello" <<'PY'
import os, statistics, subprocess, sys, time

work, runs, filt, orvello = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
names = [n for n in open(os.path.join(work, "list")).read().split() if filt in n]

def norm(text):
    return " ".join(text.split())

def cer(truth, got):
    a, b = norm(truth), norm(got)
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i] + [0] * len(b)
        for j, cb in enumerate(b, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb))
        prev = cur
    return prev[len(b)] / max(1, len(a))

def run(argv, env):
    """Wall ms, CPU ms (the process and the children it waited for) and the output."""
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = p.stdout.read()
    _, _, use = os.wait4(p.pid, 0)
    wall = (time.monotonic() - t0) * 1000
    p.returncode = 0
    return wall, (use.ru_utime + use.ru_stime) * 1000, out.decode("utf-8", "replace")

ours_env = dict(os.environ)
tess_env = dict(os.environ, OMP_THREAD_LIMIT="1")
med = statistics.median
fmt = "%-22s %9s %9s %9s %9s %7s %7s %8s %8s %5s  %s"
print(fmt % ("picture", "ours ms", "tess. ms", "ours CPU", "tess. CPU", "×wall", "×CPU", "ours CER", "tess. CER", "load", "targets"))
fail = False
small = []
for name in names:
    img = os.path.join(work, name + ".png")
    truth = open(os.path.join(work, name + ".txt"), encoding="utf-8").read()
    tools = [("ours", [orvello, "--ocr", img], ours_env), ("tess", ["tesseract", img, "-", "--psm", "3"], tess_env)]
    res = {"ours": [], "tess": []}
    loads = []
    for r in range(runs + 1):  # the first round warms the disk cache and the traineddata
        for k in range(2):
            tool, argv, env = tools[(k + r) % 2]
            wall, cpu, out = run(argv, env)
            if r:
                res[tool].append((wall, cpu, out))
        loads.append(float(open("/proc/loadavg").read().split()[0]))
    fig = {t: (med(x[0] for x in v), med(x[1] for x in v), cer(truth, v[-1][2])) for t, v in res.items()}
    (ow, oc, oe), (tw, tc, te) = fig["ours"], fig["tess"]
    ok = ow <= 0.5 * tw and oe <= te
    fail = fail or not ok
    if not name in ("ui", "terminal", "web", "dark"):
        small.append((ow / tw, oc / tc, oe, te))
    print(fmt % (name, "%.0f" % ow, "%.0f" % tw, "%.0f" % oc, "%.0f" % tc, "%.2f" % (ow / tw), "%.2f" % (oc / tc),
                 "%.4f" % oe, "%.4f" % te, "%.1f" % med(loads), "met" if ok else "MISSED"), flush=True)
if small:
    print("small pictures (%d): median ×wall %.2f, median ×CPU %.2f, mean CER ours %.4f, tesseract %.4f; "
          "ours worse on %d" % (len(small), med(s[0] for s in small), med(s[1] for s in small),
                                sum(s[2] for s in small) / len(small), sum(s[3] for s in small) / len(small),
                                sum(1 for s in small if s[2] > s[3])))
sys.exit(1 if fail else 0)
PY
