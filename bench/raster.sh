#!/usr/bin/env bash
# Raster driver timings of the editor library (not a test; CI does not run
# it): builds the Release benchmark and prints the median times of a
# 1024 x 768 fill, 10,000 random lines, a 200-vertex polygon and a
# full-screen BLT_Image, without and with a clipping list of 4 rectangles
# (targets 2, 50, 5 and 2 ms).
#
#   bench/raster.sh [runs]   (default 21)
#   BENCH_CPU=6 bench/raster.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/lib.sh
bench_build raster_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
if command -v taskset >/dev/null; then
  taskset -c "$cpu" "$bench_dir"/tests/editor/graphics/raster_bench "$runs"
else
  "$bench_dir"/tests/editor/graphics/raster_bench "$runs"
fi
