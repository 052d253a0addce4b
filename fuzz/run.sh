#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# a temporary copy of its seed corpus. A crash fails the run; its input is left
# in build-fuzz/crashes/ to become a unit-test row.
#
# A target may have fuzz/<target>.options: one libFuzzer argument per line
# (after the defaults, so "-max_total_time=60" or "-timeout=5" replace them;
# FUZZ_SECONDS, when set, still bounds every target), '#' comments, and the
# line "@keep-corpus": the inputs that add coverage are then merged into
# fuzz/corpus/<target>/ and every failing input is copied there too, for the
# test that replays that corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

.ci/install-packages clang libclang-rt-dev cmake pkg-config zlib1g-dev libminizip-dev

seconds=${FUZZ_SECONDS:-15}
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARN_FUZZ=ON -DVARN_WERROR=ON
cmake --build build-fuzz -j "$jobs"

mkdir -p build-fuzz/crashes
status=0
ran=0
for exe in build-fuzz/fuzz/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name=$(basename "$exe")
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048)
  shown=$seconds
  keep=0
  if [ -f "fuzz/$name.options" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      case "$line" in
        '' | '#'*) ;;
        @keep-corpus) keep=1 ;;
        -max_total_time=*)
          if [ -z "${FUZZ_SECONDS:-}" ]; then args+=("$line"); shown=${line#*=}; fi ;;
        -*) args+=("$line") ;;
        *) echo "!! fuzz/$name.options: unknown line: $line"; status=1 ;;
      esac
    done <"fuzz/$name.options"
  fi
  work=$(mktemp -d)
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
  echo "== fuzzing $name for ${shown}s"
  ran=$((ran + 1))
  if ! "$exe" "${args[@]}" -artifact_prefix="build-fuzz/crashes/$name-" -print_final_stats=1 "$work" \
       >"build-fuzz/$name.log" 2>&1; then
    echo "!! $name failed; see build-fuzz/$name.log"
    tail -n 40 "build-fuzz/$name.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" || true
  fi
  if ((keep)); then
    mkdir -p "fuzz/corpus/$name"
    if ! "$exe" -merge=1 -rss_limit_mb=2048 "fuzz/corpus/$name" "$work" >>"build-fuzz/$name.log" 2>&1; then
      echo "!! $name: merging the corpus failed; see build-fuzz/$name.log"
      status=1
    fi
    for found in build-fuzz/crashes/"$name"-*; do
      [ -f "$found" ] && cp "$found" "fuzz/corpus/$name/"
    done
  fi
  rm -rf "$work"
done
if [ "$ran" -eq 0 ]; then
  echo "!! no fuzz target was built" >&2
  exit 1
fi
exit $status
