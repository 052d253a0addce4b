#!/usr/bin/env bash
# Builds the whole tree and runs every test. Installs missing Debian packages
# first (non-interactive; through sudo when not root).
set -euo pipefail
cd "$(dirname "$0")"

.ci/install-packages cmake g++ pkg-config libgtest-dev zlib1g-dev libminizip-dev ccache libxml2-utils nodejs chromium libjs-jquery

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_WERROR=ON
cmake --build build -j "$jobs"
cd build
# Twice as many test programs as cores: they mostly wait on their servers,
# sockets and deadlines (a third of the run's time is CPU time).
ctest --output-on-failure --no-tests=error -j $((jobs * 2))
