#!/usr/bin/env bash
# CODESYS import timings of the editor library (not a test; CI does not run
# it): builds the Release benchmark and prints the median time of the
# pre-parse of a 2 MB page (5,000 elements, 500 groups, 300 variables; target
# 300 ms) read from the RAM disk, and of 4 languages x 2,000 texts made into
# CSV files (target 200 ms).
#
#   bench/cds_preparse.sh [runs]   (default 11)
#   BENCH_CPU=6 bench/cds_preparse.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/lib.sh
bench_build cds_preparse_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/codesys/cds_preparse_bench "$runs"
