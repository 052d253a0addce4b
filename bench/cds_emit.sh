#!/usr/bin/env bash
# CODESYS emitter timings of the editor library (not a test; CI does not run
# it): builds the Release benchmark and prints the median time of writing
# 5,000 element records with five expressions each as expression event
# painters and rectangles into one page (target 100 ms).
#
#   bench/cds_emit.sh [runs]   (default 11)
#   BENCH_CPU=6 bench/cds_emit.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/lib.sh
bench_build cds_emit_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/codesys/cds_emit_bench "$runs"
