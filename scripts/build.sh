#!/usr/bin/env bash
# Configures and builds QUAVEX into build/ (or $QUAVEX_BUILD_DIR), with
# $CMAKE_BUILD_PARALLEL_LEVEL jobs (all cores when unset).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUAVEX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
