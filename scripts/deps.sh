#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the tools need.
# Does nothing when they are all present; needs root (or sudo) otherwise.
#   scripts/deps.sh          the native build
#   scripts/deps.sh arm64    also the 64-bit ARM cross build and its emulated
#                            tests (adds the arm64 architecture to dpkg)
set -euo pipefail
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
PACKAGES=(
  cmake g++ clang libomp-14-dev libclang-rt-14-dev make pkg-config python3 binutils dpkg-dev netpbm
  libgtest-dev libgmock-dev libbenchmark-dev
  libstb-dev liballegro4-dev
  default-jdk-headless junit4
  libdlib-dev libdlib-data libopencv-dev libopencv-contrib-dev opencv-data libeigen3-dev
  python3-dev pybind11-dev python3-numpy python3-pytest python3-dask python3-distributed
)
if [ "${1:-}" = arm64 ]; then
  # Cross compiler and emulator, and the arm64 builds of the libraries the
  # build and tests link (Debian multiarch: installed beside the native ones).
  PACKAGES+=(
    g++-aarch64-linux-gnu qemu-user
    libc6:arm64 libstdc++6:arm64 libgomp1:arm64
    libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 libstb-dev:arm64 liballegro4.4:arm64
  )
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
  fi
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
