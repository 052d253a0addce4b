#!/usr/bin/env bash
# File API timings of the editor library (not a test; CI does not run it):
# builds the Release benchmark and prints the MB/s of a 64 KiB text file
# read from the server's RAM disk through Korvid_fileGetc and through
# Korvid_fileReadln, marked UTF-8 and without a mark (target 10 MB/s), and
# the time of unpacking a 4 MiB zip in the RAM disk into RAM-disk files
# (target 100 ms).
#
#   bench/editor_files.sh [runs]   (default 21)
#   SERVER_CPU=6 bench/editor_files.sh   (a core other than the default, see bench/lib.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-21}
bench_build editor_files_bench
pin "$server_cpu" "$bench_dir"/tests/editor/host/editor_files_bench "$runs"
