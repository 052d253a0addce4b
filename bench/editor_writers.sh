#!/usr/bin/env bash
# The editor's writers (not a test; CI does not run it): builds the Release
# benchmark and prints the MB/s of a generated file written through the
# buffered writer into the server's real RAM disk (target 20 MB/s, one
# RAM-disk write per 16 KiB) and the median time of numbering and saving a
# page of 1,000 objects left to right (target 50 ms).
#
#   bench/editor_writers.sh [runs]   (default 21)
#   BENCH_CPU=6 bench/editor_writers.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/lib.sh
bench_build editor_writers_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/host/editor_writers_bench "$runs"
