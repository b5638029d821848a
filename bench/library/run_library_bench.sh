#!/usr/bin/env bash
# Runs library_bench (strip_demo in the same folder is for looking at by hand and is not run).
# The generated folders are kept in $ORV_LIBRARY_BENCH_CACHE (default ~/.cache/orvello-library-bench)
# so later runs skip making 10,000 files and the 1080p/4K pictures again.
set -u
build=${1:?usage: run_library_bench.sh BUILD_DIR}
cache=${ORV_LIBRARY_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvello-library-bench}
mkdir -p "$cache"
QT_QPA_PLATFORM=offscreen "$build/bench/library/library_bench" "$cache"
