#!/usr/bin/env bash
# Runs the browser library's tests (node's test runner, Debian's chromium
# through puppeteer-core). CTest calls it with the paths of the built server,
# editor library and fixture writer in VARN_SERVER_EXE, VARN_LVL_LIBRARY and
# VARN_FIXTURE_PAGES; arguments name test files (default: all).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$here"

# Debian's chromium, node and jQuery; npm where node came without it (a node
# package that bundles npm conflicts with Debian's npm package).
"$root/.ci/install-packages" chromium nodejs libjs-jquery
command -v npm >/dev/null || "$root/.ci/install-packages" npm

# puppeteer-core at the version of the lock file; it never downloads a
# browser.
if [ ! -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi

export VARN_SOURCE_DIR="${VARN_SOURCE_DIR:-$root}"
if [ "$#" -eq 0 ]; then set -- ./*.test.mjs; fi
exec node --test --test-concurrency=2 --test-reporter=spec "$@"
