#!/usr/bin/env bash
# Editor surface rebuilds (not a test; CI does not run it): builds the
# Release benchmark and prints, over the server's real RAM disk and a page
# of 200 test rectangles, the boot's whole rebuild (target 200 ms), a mode-1
# rebuild after one move (target 50 ms) and a mode-3 rebuild in ms, and the
# editor's RAM-disk bytes and entries.
#
#   bench/editor_surface.sh [runs] [editor pages folder]   (default 21; the
#     folder, e.g. demo/HMI/txdefault/webeditor, puts its gallery around the page)
#   BENCH_CPU=6 bench/editor_surface.sh   (a core other than 0 and 1)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
. bench/lib.sh
bench_build editor_surface_bench
cpu=${BENCH_CPU:-$(( $(nproc) > 2 ? 2 : 0 ))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$bench_dir"/tests/editor/host/editor_surface_bench "$runs" "${@:2}"
