#!/usr/bin/env bash
# VAD writer timing of the editor library (not a test; CI does not run it):
# builds the Release benchmark and prints the median time to save a page of
# 2,000 button painters (attributes, two actions, one under AND, and three
# repaints each) into the in-memory RAM disk behind the callback record
# (target 10 ms), and the RAM-disk calls of one save (open, one write,
# close).
#
#   bench/vad_writer.sh [runs]   (default 21)
#   BENCH_CPU=6 bench/vad_writer.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/lib.sh
bench_build vad_writer_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/runtime/vad_writer_bench "$runs"
