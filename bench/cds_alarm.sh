#!/usr/bin/env bash
# CODESYS alarm-table conversion timings of the editor library (not a test; CI
# does not run it): builds the Release benchmark and prints the median time of
# converting a page with one alarm table of 500 alarms in 5 classes (target
# 500 ms), the actions written and one interpreter pass (target 10 ms).
#
#   bench/cds_alarm.sh [runs]   (default 11)
#   BENCH_CPU=6 bench/cds_alarm.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/lib.sh
bench_build cds_alarm_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/codesys/cds_alarm_bench "$runs"
