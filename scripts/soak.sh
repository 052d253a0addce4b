#!/usr/bin/env bash
# The soak and fault tests of VarnWebServer (tests/soak/): a sustained mixed
# load through wrk with malformed requests beside it, slow and broken clients,
# a stop under load, kills and stops while the server writes its state files,
# and a full disk. Every load goes to 127.0.0.1 only and ends by itself.
#
#   scripts/soak.sh            the long form: 60 s of load after a 10 s
#                              warm-up, 20 kill rounds (a few minutes)
#   scripts/soak.sh --short    the short form that CI runs (about 30 s: 4 s
#                              of load after the 10 s warm-up, 3 kill rounds)
#   scripts/soak.sh [--short] [GoogleTest arguments...]
#
# SOAK_SECONDS, SOAK_WARMUP_SECONDS, SOAK_CONNECTIONS and SOAK_KILL_ROUNDS
# override the chosen form. The full-disk test mounts a small tmpfs and is
# skipped when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

form=long
if [ "${1:-}" = "--short" ]; then form=short; shift; fi
if [ "$form" = long ]; then
  : "${SOAK_SECONDS:=60}" "${SOAK_WARMUP_SECONDS:=10}" "${SOAK_KILL_ROUNDS:=20}"
else
  : "${SOAK_SECONDS:=4}" "${SOAK_WARMUP_SECONDS:=10}" "${SOAK_KILL_ROUNDS:=3}"
fi
: "${SOAK_CONNECTIONS:=95}"
export SOAK_SECONDS SOAK_WARMUP_SECONDS SOAK_KILL_ROUNDS SOAK_CONNECTIONS

.ci/install-packages cmake g++ pkg-config libgtest-dev zlib1g-dev libminizip-dev wrk ccache

jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 4)) && jobs=4
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_WERROR=ON >/dev/null
cmake --build build -j "$jobs" --target server_soak_tests >/dev/null

echo "== soak ($form): ${SOAK_SECONDS} s of load after ${SOAK_WARMUP_SECONDS} s, ${SOAK_CONNECTIONS} connections, ${SOAK_KILL_ROUNDS} kill rounds"
start=$(date +%s)
build/tests/soak/server_soak_tests "$@"
echo "== soak ($form) passed in $(( $(date +%s) - start )) s"
