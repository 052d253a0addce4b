#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# a temporary copy of its seed corpus. A crash fails the run; its input is left
# in build-fuzz/crashes/ to become a unit-test row.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-15}
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARN_FUZZ=ON -DVARN_WERROR=OFF
cmake --build build-fuzz -j "$jobs"

mkdir -p build-fuzz/crashes
status=0
for exe in build-fuzz/fuzz/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name=$(basename "$exe")
  work=$(mktemp -d)
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
  echo "== fuzzing $name for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="build-fuzz/crashes/$name-" -print_final_stats=1 "$work" \
       >"build-fuzz/$name.log" 2>&1; then
    echo "!! $name failed; see build-fuzz/$name.log"
    tail -n 40 "build-fuzz/$name.log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
