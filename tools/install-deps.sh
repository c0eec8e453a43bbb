#!/usr/bin/env bash
# Installs every Debian package the game, kvinit, the tests and the benchmarks need.
# Safe to run again: when everything is present it returns at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang-format
  libsdl1.2-dev libsdl-mixer1.2-dev libglew-dev libglu1-mesa-dev libx11-dev
  libxml2-dev libfreetype-dev zlib1g-dev liblodepng-dev
  libtheora-dev libvorbis-dev libogg-dev
  libopencv-dev libbullet-dev libbullet-extras-dev libchipmunk-dev
  libusb-1.0-0-dev libftdi1-dev libserialport-dev libssl-dev libcsv-dev
  libboost-context-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri mesa-utils fonts-dejavu-core
  xdotool jq
)

# One query for every package: the installed ones are listed with their status, the others not
# at all (dpkg-query then ends with status 1, which is expected here).
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx -- "$p" <<< "$installed"; then missing+=("$p"); fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
