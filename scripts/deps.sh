#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the tools need.
# Does nothing when they are all present; needs root (or sudo) otherwise.
set -euo pipefail
PACKAGES=(
  cmake g++ clang libomp-14-dev libclang-rt-14-dev make pkg-config python3 binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  libstb-dev liballegro4-dev
  default-jdk-headless junit4
  libdlib-dev libdlib-data libopencv-dev libopencv-contrib-dev opencv-data libeigen3-dev
  python3-dev pybind11-dev python3-numpy python3-pytest python3-dask python3-distributed
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
