#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs every one of them on a
# temporary copy of its seed corpus, as many at a time as there are cores,
# within a fixed total. A crash fails the run; its input is left in
# build-fuzz/crashes/ to become a unit-test row.
#
#   fuzz/run.sh             what CI runs: each target replays its corpus,
#                           then fuzzes from a seed of its own that never
#                           changes (-seed=, from the target's name), so that
#                           a tree fuzzes the same way in every run; nothing
#                           is written into fuzz/corpus/
#   fuzz/run.sh --explore   by hand: a fresh random seed per target, and the
#                           finds of the targets that keep their corpus
#                           merged into fuzz/corpus/ (see @keep-corpus); a
#                           find becomes a corpus file and a test row
#
# The total (FUZZ_TOTAL_SECONDS, 160 s of wall time by default) is shared out
# over the targets, so a new target does not lengthen every run: each target
# gets its share of total x cores, at least 5 s. A target's share is 15 by
# default; its -max_total_time in fuzz/<target>.options weighs it instead
# (60 gets four times the share of an ordinary target). FUZZ_SECONDS, when
# set, runs every target exactly that long instead (longer runs by hand).
#
# A target may have fuzz/<target>.options: one libFuzzer argument per line
# (after the defaults, so "-timeout=5" replaces them), '#' comments, and the
# line "@keep-corpus": in an exploring run the inputs that add coverage are
# then merged into fuzz/corpus/<target>/ and every failing input is copied
# there too, for the test that replays that corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

explore=0
case "${1:-}" in
  --explore) explore=1 ;;
  '') ;;
  *) echo "usage: fuzz/run.sh [--explore]" >&2; exit 2 ;;
esac

.ci/install-packages clang libclang-rt-dev cmake pkg-config zlib1g-dev libminizip-dev ccache

jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARN_FUZZ=ON -DVARN_WERROR=ON
cmake --build build-fuzz -j "$jobs"

default_share=15
minimum=5
total=${FUZZ_TOTAL_SECONDS:-160}
status=0
names=()
declare -A share keep extra
for exe in build-fuzz/fuzz/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name=$(basename "$exe")
  names+=("$name")
  share[$name]=$default_share
  keep[$name]=0
  extra[$name]=""
  if [ -f "fuzz/$name.options" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      case "$line" in
        '' | '#'*) ;;
        @keep-corpus) keep[$name]=1 ;;
        -max_total_time=*) share[$name]=${line#*=} ;;
        -*) extra[$name]+="$line"$'\n' ;;
        *) echo "!! fuzz/$name.options: unknown line: $line"; status=1 ;;
      esac
    done <"fuzz/$name.options"
  fi
done
if [ "${#names[@]}" -eq 0 ]; then
  echo "!! no fuzz target was built" >&2
  exit 1
fi

shares=0
for name in "${names[@]}"; do shares=$((shares + share[$name])); done
declare -A seconds
for name in "${names[@]}"; do
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    seconds[$name]=$FUZZ_SECONDS
  else
    s=$((total * jobs * share[$name] / shares))
    ((s >= minimum)) || s=$minimum
    seconds[$name]=$s
  fi
done
if [ -n "${FUZZ_SECONDS:-}" ]; then
  echo "== fuzzing ${#names[@]} targets for ${FUZZ_SECONDS} s each, $jobs at a time"
else
  echo "== fuzzing ${#names[@]} targets within ${total} s, $jobs at a time (each at least ${minimum} s)"
fi
if ((explore)); then
  echo "== exploring: random seeds, kept corpora merged into fuzz/corpus/"
else
  echo "== fixed seeds: every target replays its corpus, then fuzzes from its own seed"
fi

# A target's own seed: a checksum of its name, never 0 (0 asks libFuzzer for
# a random one).
seed_of() {
  local sum
  sum=$(printf '%s' "$1" | cksum | cut -d' ' -f1)
  echo $((sum % 4294967295 + 1))
}

# One target: its run, then the corpus merge when it keeps its corpus. The
# outcome goes to build-fuzz/<target>.result, the report to its .log. Crash
# inputs go to an absolute folder: a target may change its working folder
# when it starts, before the fuzzer checks that the folder exists.
fuzz_one() {
  local name=$1 exe=build-fuzz/fuzz/$1 log=build-fuzz/$1.log work result=ok
  local args=(-max_total_time="${seconds[$name]}" -timeout=10 -rss_limit_mb=2048)
  local line
  while IFS= read -r line; do [ -z "$line" ] || args+=("$line"); done <<<"${extra[$name]}"
  : >"$log"
  work=$(mktemp -d)
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
  if ((!explore)); then
    # The corpus alone first: an input of the tree that fails is the tree's
    # fault, told apart from a find of this run.
    if ! "$exe" "${args[@]}" -runs=0 -artifact_prefix="$PWD/build-fuzz/crashes/$name-" "$work" \
         >>"$log" 2>&1; then
      rm -rf "$work"
      echo replay-failed >"build-fuzz/$name.result"
      return
    fi
    args+=(-seed="$(seed_of "$name")")
  fi
  if ! "$exe" "${args[@]}" -artifact_prefix="$PWD/build-fuzz/crashes/$name-" -print_final_stats=1 "$work" \
       >>"$log" 2>&1; then
    result=failed
  fi
  if ((explore && keep[$name])); then
    mkdir -p "fuzz/corpus/$name"
    if ! "$exe" -merge=1 -rss_limit_mb=2048 "fuzz/corpus/$name" "$work" >>"$log" 2>&1; then
      [ "$result" = failed ] || result=merge-failed
    fi
    local found
    for found in build-fuzz/crashes/"$name"-*; do
      [ -f "$found" ] && cp "$found" "fuzz/corpus/$name/"
    done
  fi
  rm -rf "$work"
  echo "$result" >"build-fuzz/$name.result"
}

# Reports a finished target (in the order they finish).
report() {
  local name=$1 result
  result=$(cat "build-fuzz/$name.result" 2>/dev/null || echo failed)
  case "$result" in
    ok)
      echo "== $name: ${seconds[$name]} s, $(grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" |
        awk '{print $2}') runs" ;;
    merge-failed)
      echo "!! $name: merging the corpus failed; see build-fuzz/$name.log"
      status=1 ;;
    replay-failed)
      echo "!! $name: an input of fuzz/corpus/$name/ fails; see build-fuzz/$name.log"
      tail -n 40 "build-fuzz/$name.log"
      status=1 ;;
    *)
      echo "!! $name failed; see build-fuzz/$name.log"
      tail -n 40 "build-fuzz/$name.log"
      status=1 ;;
  esac
}

mkdir -p build-fuzz/crashes
rm -f build-fuzz/*.result
declare -A running=()
for name in "${names[@]}"; do
  while ((${#running[@]} >= jobs)); do
    wait -n || true
    for r in "${!running[@]}"; do
      if ! kill -0 "${running[$r]}" 2>/dev/null; then
        wait "${running[$r]}" || true
        report "$r"
        unset "running[$r]"
      fi
    done
  done
  fuzz_one "$name" &
  running[$name]=$!
done
for r in "${!running[@]}"; do
  wait "${running[$r]}" || true
  report "$r"
done
exit $status
