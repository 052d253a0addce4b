#!/usr/bin/env bash
# Start-page timings of the editor library (not a test; CI does not run
# it): builds the Release benchmark and prints the median load time of a
# start page of 1 MiB with 5,000 parameters and a static tag file of 5,000
# tags (target 100 ms), read from the server's real RAM disk through the
# library's callback record, and the project cache of 500 pages.
#
#   bench/editor_startpage.sh [runs]   (default 21)
#   BENCH_CPU=6 bench/editor_startpage.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/lib.sh
bench_build editor_startpage_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/host/editor_startpage_bench "$runs"
