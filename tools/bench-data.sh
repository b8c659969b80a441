#!/usr/bin/env bash
# Times clean data builds: for each job count, REPEATS builds of KzData from an empty data output, with the
# median wall time, the processor times and the load average each started at (other work on the machine
# shows there), and for each run the steps' summed time against the critical path (tools/data-steps.py, from
# the lines the run added to .ninja_log), with the steps by kind for the last run of each job count.
# Usage: tools/bench-data.sh [REPEATS [JOBS...]], e.g. tools/bench-data.sh 3 1 4 8.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
repeats=${1:-3}
shift || true
jobs=("$@")
if [ ${#jobs[@]} -eq 0 ]; then
	jobs=(1 4 8)
fi

ninja -C "$build" kzstrings kztexture kzfont kzsound kzworld kzanim kzpack $(ninja -C "$build" -t targets all | grep -q '^kzcoll:' && echo kzcoll) > /dev/null
one=""
for j in "${jobs[@]}"; do
	walls=()
	for ((r = 0; r < repeats; r++)); do
		# Only what the data build writes goes: the saved settings beside the packs stay.
		rm -rf "$build/DataStage" "$build"/Data/*.pak "$build/Data/Game"
		# Compacted first, so that the run's own lines are the ones after the present end.
		ninja -C "$build" -t recompact > /dev/null
		logLines=$(wc -l < "$build/.ninja_log")
		load=$(cut -d' ' -f1 /proc/loadavg)
		times=$( { /usr/bin/time -f '%e %U %S' ninja -C "$build" -j "$j" KzData > /dev/null; } 2>&1 | tail -1)
		read -r wall user system <<< "$times"
		walls+=("$wall")
		echo "jobs $j: ${wall} s wall, ${user} s user, ${system} s system, load $load"
		tail -n +$((logLines + 1)) "$build/.ninja_log" > "$build/data-steps.log"
		steps=$(python3 "$root/tools/data-steps.py" "$build" "$build/data-steps.log" KzData)
		echo "  ${steps%%:*}"
	done
	echo "$steps" | sed 's/^/  /'
	median=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
	if [ -z "$one" ]; then
		one=$median
	fi
	echo "jobs $j: median ${median} s, $(awk -v m="$median" -v o="$one" 'BEGIN { printf "%.2f", m / o }') of the first job count's"
done
