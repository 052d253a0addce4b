#!/usr/bin/env bash
# Archive timings of the editor library (not a test; CI does not run it):
# builds the Release benchmark and prints the median time of writing and of
# extracting a project archive of 200 files, 8 MiB in all (targets 200 ms
# each). bench/editor_files.sh times the zip unpacked from the RAM disk.
#
#   bench/archive.sh [runs]   (default 11)
#   BENCH_CPU=6 bench/archive.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/lib.sh
bench_build archive_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
if command -v taskset >/dev/null; then
  taskset -c "$cpu" "$bench_dir"/tests/editor/base/archive_bench "$runs"
else
  "$bench_dir"/tests/editor/base/archive_bench "$runs"
fi
