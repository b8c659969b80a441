#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh"
build=${BUILD_DIR:-$root/build}
cd "$build"
if [ -z "${DISPLAY:-}" ]; then
	exec xvfb-run -a -s "-screen 0 1280x1024x24" ./bin/Tavrel "$@"
fi
exec ./bin/Tavrel "$@"
