#!/usr/bin/env bash
# Builds the whole tree and runs every test. Installs missing Debian packages
# first (non-interactive; through sudo when not root).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ pkg-config libgtest-dev zlib1g-dev libminizip-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_WERROR=ON
cmake --build build -j "$jobs"
cd build
ctest --output-on-failure -j "$jobs"
