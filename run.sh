#!/usr/bin/env bash
# Builds VarnWebServer (Release) and runs it over the demo HMI folder in the
# foreground until Ctrl-C. Installs missing Debian packages first.
#
#   ./run.sh [port]      (default 8080)
#
# The run folder is build-release/run/: a copy of the program (its folder is
# the application folder, where it keeps VarnWebServ.xml and its log), the
# demo as HMI/ and the editor library once it is built. Every start refreshes
# the demo's own files and the browser scripts of the editor's install
# folder (scripts/install-demo.sh) and keeps everything the server, the
# library and the editor wrote: projects, the editor's working folder,
# settings, stored values, logs and uploads. The stand-in PLC runtime reads
# demo/plc_vars.csv.
#
# VARN_RUN_FOLDER names another run folder (scripts/demo-keeps-work.sh uses
# one of its own).
#
# CI runs it as VARN_RUN_BUILD_TYPE=RelWithDebInfo VARN_WERROR=ON ./run.sh:
# its modules then compile with exactly the test build's flags, and ccache
# hands them the objects the test stage compiled.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

port=${1:-8080}
if ! [[ $port =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
  echo "usage: $0 [port]   (1..65535, default 8080)" >&2
  exit 2
fi

.ci/install-packages cmake g++ pkg-config zlib1g-dev libminizip-dev ccache libjs-jquery

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE="${VARN_RUN_BUILD_TYPE:-Release}" -DVARN_TESTS=OFF \
  -DVARN_WERROR="${VARN_WERROR:-OFF}" >/dev/null
targets=(VarnWebServer)
# grep reads the whole list: an early exit would fail cmake's write under pipefail.
if cmake --build build-release --target help | grep '^\.\.\. lvwebeditor$' >/dev/null; then targets+=(lvwebeditor); fi
cmake --build build-release -j "$jobs" --target "${targets[@]}"

run=${VARN_RUN_FOLDER:-build-release/run}
mkdir -p "$run"
# Copies, not links: the server's application folder is the one it runs in.
cp --remove-destination build-release/server/VarnWebServer "$run/VarnWebServer"
library=$(find build-release -path build-release/run\* -prune -o -name lvwebeditor.so -print -quit)
if [ -n "$library" ]; then cp --remove-destination "$library" "$run/lvwebeditor.so"; fi
scripts/install-demo.sh "$run"

export RTSS_SIM_VARS="$root/demo/plc_vars.csv"
cd "$run"
echo "== VarnWebServer on http://localhost:$port/ (Ctrl-C stops it)"
exec ./VarnWebServer "$port"
