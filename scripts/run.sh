#!/usr/bin/env bash
# Installs what is missing, builds QUAVEX and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DQUAVEX_BUILD_TESTS=OFF -DQUAVEX_BUILD_BENCH=OFF
exec "${QUAVEX_BUILD_DIR:-$root/build}/main/quavex" "$@"
