#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, each benchmark program briefly among them, under a
# virtual X server. --tsan builds into build-tsan with the thread sanitizer instead, --asan into build-asan with
# the address and undefined-behaviour sanitizers; other arguments go to ctest (e.g. -R Heap).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
	--tsan)
		shift
		export BUILD_DIR=${BUILD_DIR:-$root/build-tsan}
		KZ_CMAKE_ARGS="-DKZ_SANITIZE_THREAD=ON ${KZ_CMAKE_ARGS:-}"
		;;
	--asan)
		shift
		export BUILD_DIR=${BUILD_DIR:-$root/build-asan}
		KZ_CMAKE_ARGS="-DKZ_SANITIZE=ON ${KZ_CMAKE_ARGS:-}"
		;;
esac
export KZ_CMAKE_ARGS="-DKZ_BUILD_BENCH=ON ${KZ_CMAKE_ARGS:-}"
"$root/tools/setup.sh"
"$root/tools/build.sh"
build=${BUILD_DIR:-$root/build}
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" "$@"
