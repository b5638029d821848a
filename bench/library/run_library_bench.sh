#!/usr/bin/env bash
# Runs library_bench and prints its table (strip_demo in the same folder is for looking at by hand
# and is not run). The generated capture folders (10,000 PNGs at 1080p and 4K, about 650 MB, and
# hard links of the newest 1,000) are kept in $ORV_LIBRARY_BENCH_CACHE (default
# ~/.cache/orvello-library-bench), so only the first run spends a few minutes making them.
set -u
build=${1:?usage: run_library_bench.sh BUILD_DIR}
cache=${ORV_LIBRARY_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvello-library-bench}
mkdir -p "$cache"
QT_QPA_PLATFORM=offscreen "$build/bench/library/library_bench" "$cache"
