#!/usr/bin/env bash
# VAD reader timings of the editor library (not a test; CI does not run
# it): builds the Release benchmarks and prints the median load time of a
# page of 5,000 painters (about 100 KB; target 30 ms) read from the server's
# real RAM disk through the library's callback record, of moving 2,000
# objects behind 2,000 (target 1 ms), and of a page of 1,000 painters of five
# actions with one comparison each (target 50 ms), with the heap-1 bytes one
# action takes.
#
#   bench/vad_reader.sh [runs]   (default 21)
#   BENCH_CPU=6 bench/vad_reader.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/lib.sh
bench_build vad_reader_bench editor_vad_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/host/editor_vad_bench "$runs"
"${pin[@]}" "$bench_dir"/tests/editor/runtime/vad_reader_bench "$runs"
