#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build pkgconf g++ libsdl2-dev libbullet-dev libgl-dev libgtest-dev libgmock-dev
	libbenchmark-dev xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0 mesa-utils
	libpng-dev libfreetype-dev fonts-dejavu-core libespeak-ng-dev)
missing=()
for p in "${packages[@]}"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
	echo "Installing: ${missing[*]}"
	sudo_cmd=""
	[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
	$sudo_cmd apt-get update -qq
	DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
