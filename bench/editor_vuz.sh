#!/usr/bin/env bash
# VUZ batch timing of the editor library (not a test; CI does not run it):
# builds the Release benchmark, starts a real server on 127.0.0.1 and prints
# the median of reading 5,000 PPOs in one VUZ request (target 250 ms) and of
# building the request and parsing the answer alone (target 20 ms).
#
#   bench/editor_vuz.sh [cycles]   (default 20)
#   BENCH_CPU=6 bench/editor_vuz.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
. bench/lib.sh
bench_build vuz_read_bench VarnWebServer
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
if command -v taskset >/dev/null; then
  taskset -c "$cpu" "$bench_dir"/tests/editor/base/vuz_read_bench "$runs"
else
  "$bench_dir"/tests/editor/base/vuz_read_bench "$runs"
fi
