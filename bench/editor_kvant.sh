#!/usr/bin/env bash
# KVANT dialog write (not a test; CI does not run it): builds the Release
# benchmark and prints, over the server's real RAM disk and a function plan
# of 100 blocks and 150 wires, the median time of a "configDlgIndex[131"
# write: every input re-derived from the wires and the surface rebuilt
# (target 250 ms).
#
#   bench/editor_kvant.sh [runs]   (default 11)
#   BENCH_CPU=6 bench/editor_kvant.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/lib.sh
bench_build editor_kvant_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/host/editor_kvant_bench "$runs"
