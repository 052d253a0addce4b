#!/usr/bin/env bash
# PPO list timings (not a test; CI does not run it): builds the Release
# benchmark and prints the median milliseconds of one batch update of 5,000
# PPOs with dec.2 records read from a scripted peer on 127.0.0.1 (target:
# 10 ms) and of reading a 20,000-entry TCR file from the RAM disk (target:
# 200 ms).
#
#   bench/ppo_update.sh [runs]   (default 11)
#   BENCH_CPU=6 bench/ppo_update.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/lib.sh
bench_build editor_ppo_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/host/editor_ppo_bench "$runs"
