#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR overrides it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja ${KZ_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"
