#!/usr/bin/env bash
# The browser library's speed (not a test; CI does not run it): builds the
# Release server, editor library and fixture writer, makes a project whose
# view holds 1,000 painters (500 of them text fields of 500 PLC variables)
# through the editor's commands, and prints, as medians over loads of that
# view in headless chromium: registered and drawn (target 300 ms), and one
# refresh of the 500 values in one VUZReadValues request answered and
# applied (target 50 ms).
#
#   bench/browser_view.sh [loads]   (default 11, the first one not counted)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVARN_WERROR=OFF >/dev/null
cmake --build build-release -j "$jobs" --target VarnWebServer lvwebeditor browser_fixture_pages >/dev/null
.ci/install-packages chromium nodejs libjs-jquery
command -v npm >/dev/null || .ci/install-packages npm
cd tests/browser
[ -d node_modules/puppeteer-core ] || npm ci --no-audit --no-fund --loglevel=error
export VARN_SOURCE_DIR=$root
export VARN_SERVER_EXE=$root/build-release/server/VarnWebServer
export VARN_LVL_LIBRARY=$(find "$root/build-release" -name lvwebeditor.so -type f | head -1)
export VARN_FIXTURE_PAGES=$root/build-release/tests/browser/browser_fixture_pages
node bench/view_bench.mjs "${1:-11}"
