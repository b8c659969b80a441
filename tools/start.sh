#!/usr/bin/env bash
# Starts the built program from the build folder (BUILD_DIR overrides it) with the given arguments.
# Without a display it runs under a virtual X server of its own, where nobody hears its sound or answers
# its message boxes: SDL's dummy audio driver stands in for a sound card (unless SDL_AUDIODRIVER names
# one), and a message box goes to the log and standard error instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cd "$build"
if [ -z "${DISPLAY:-}" ]; then
	export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
	export KZ_NO_MESSAGEBOX=1
	exec xvfb-run -a -s "-screen 0 1280x1024x24" ./bin/Tavrel "$@"
fi
exec ./bin/Tavrel "$@"
