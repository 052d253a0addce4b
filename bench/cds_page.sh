#!/usr/bin/env bash
# CODESYS page conversion timings of the editor library (not a test; CI does
# not run it): builds the Release benchmark and prints the median time of
# converting a page of 1,000 elements (500 with an expression, 50 groups)
# with both passes, and the heap-3 bytes it uses (target 200 ms).
#
#   bench/cds_page.sh [runs]   (default 11)
#   BENCH_CPU=6 bench/cds_page.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/lib.sh
bench_build cds_page_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/codesys/cds_page_bench "$runs"
