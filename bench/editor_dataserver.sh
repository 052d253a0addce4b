#!/usr/bin/env bash
# Editor data server timings (not a test; CI does not run it): builds the
# Release benchmark and prints the median of readVarList(null) over a
# "Varlist.csv" of 20,000 names (target: 50 ms) and of DS_readVal of a
# cached name among 5,000 (target: 2 us).
#
#   bench/editor_dataserver.sh [runs]   (default 11)
#   BENCH_CPU=6 bench/editor_dataserver.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/lib.sh
bench_build editor_dataserver_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/webeditor/editor_dataserver_bench "$runs"
