#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a virtual X server.
# --tsan builds into build-tsan with the thread sanitizer instead; other arguments go to ctest (e.g. -R Heap).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--tsan" ]; then
	shift
	export BUILD_DIR=${BUILD_DIR:-$root/build-tsan}
	export KZ_CMAKE_ARGS="${KZ_CMAKE_ARGS:-} -DKZ_SANITIZE_THREAD=ON"
fi
"$root/tools/setup.sh"
"$root/tools/build.sh"
build=${BUILD_DIR:-$root/build}
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" "$@"
