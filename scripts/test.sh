#!/usr/bin/env bash
# Installs what is missing, builds everything (program, tests, benchmarks) and
# runs every test through CTest; tests that need an X server get one from xvfb-run
# (-noreset: a server that resets when its last client leaves refuses the next one meanwhile).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUAVEX_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DQUAVEX_BUILD_TESTS=ON -DQUAVEX_BUILD_BENCH=ON
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600
