#!/usr/bin/env bash
# Refresh-loop timings of the editor library (not a test; CI does not run
# it): builds the Release benchmark and prints, on a page of 1,000 objects
# with a PPO each, the library lock held per cycle (median and maximum;
# targets 2 and 20 ms), LVL_read's 99th percentile meanwhile (target 5 ms)
# and the idle loop's CPU share (target 1 %).
#
#   bench/editor_loop.sh [cycles]   (default 50)
#   BENCH_CPU=6 bench/editor_loop.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
cycles=${1:-50}
. bench/lib.sh
bench_build editor_loop_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/runtime/editor_loop_bench "$cycles"
