#!/usr/bin/env bash
# Editor command timings (not a test; CI does not run it): builds the
# Release benchmark and prints the median of "openProject", "Open", "Save"
# (with its archive) and "buildAll" on a project of 10 views of 50
# rectangles (targets 300, 200, 200 and 2,000 ms).
#
#   bench/editor_commands.sh [runs]   (default 5)
#   BENCH_CPU=6 bench/editor_commands.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
. bench/lib.sh
bench_build editor_commands_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/webeditor/editor_commands_bench "$runs"
