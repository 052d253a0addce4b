#!/usr/bin/env bash
# File fetch timings of the editor library (not a test; CI does not run it):
# builds the Release benchmark and prints the time of fetching 1 MiB from a
# peer on 127.0.0.1 into the server's RAM disk, answered plain, chunked and
# gzipped (targets 50, 50 and 100 ms).
#
#   bench/editor_fetch.sh [runs]   (default 21)
#   SERVER_CPU=6 bench/editor_fetch.sh   (a core other than the default, see bench/lib.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-21}
bench_build editor_fetch_bench
pin "$server_cpu" "$bench_dir"/tests/editor/host/editor_fetch_bench "$runs"
