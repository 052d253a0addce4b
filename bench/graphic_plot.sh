#!/usr/bin/env bash
# Graphic plot timings of the editor library (not a test; CI does not run
# it): builds the Release benchmark and prints the median time of one paint
# of a 10,000-point polyline from a curve file on a 1024 x 768 plot (target
# 20 ms) and of one live-trend point (target 1 ms).
#
#   bench/graphic_plot.sh [runs]   (default 21)
#   BENCH_CPU=6 bench/graphic_plot.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/lib.sh
bench_build graphic_plot_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
if command -v taskset >/dev/null; then
  taskset -c "$cpu" "$bench_dir"/tests/editor/graphics/graphic_plot_bench "$runs"
else
  "$bench_dir"/tests/editor/graphics/graphic_plot_bench "$runs"
fi
