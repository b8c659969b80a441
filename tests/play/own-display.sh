#!/usr/bin/env bash
# Runs a play test on a virtual X server of its own: its own display, focus and clipboard, so that the play tests
# run side by side with each other and with the interface tests. Xvfb picks a free display number itself.
set -u
fifo=$(mktemp -u)
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
server=$!
number=""
read -r -t 60 number <"$fifo"
rm -f "$fifo"
if [ -z "$number" ]; then
	echo "own-display.sh: the virtual X server did not start" >&2
	kill "$server" 2>/dev/null
	exit 1
fi

export DISPLAY=":$number"
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
