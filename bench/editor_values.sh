#!/usr/bin/env bash
# Editor value timings (not a test; CI does not run it): builds the Release
# benchmark and prints the median nanoseconds per call of resolveInfoName
# (no reference, and "Item#CO_n#") and of HT_readContainer and
# HT_writeContainer for an ordinary name among 10,000 containers and for
# "LV_CDS_x" (target: each below 1 us).
#
#   bench/editor_values.sh [runs]   (default 11)
#   BENCH_CPU=6 bench/editor_values.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/lib.sh
bench_build editor_values_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
if command -v taskset >/dev/null; then
  taskset -c "$cpu" "$bench_dir"/tests/editor/runtime/editor_values_bench "$runs"
else
  "$bench_dir"/tests/editor/runtime/editor_values_bench "$runs"
fi
