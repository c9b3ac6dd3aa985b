#!/usr/bin/env bash
# Main job: set up what is needed, build the lynface tool, and detect faces in
# a sample photograph (or in the pictures given as arguments), printing the
# faces and writing annotated copies to build/demo/annotated/.
#
#   scripts/demo.sh                 # the sample photo (astronaut.png)
#   scripts/demo.sh photo.jpg ...   # your own pictures
#   JOBS=8 scripts/demo.sh          # build with 8 jobs (default 4)
#
# The sample is the public-domain NASA portrait of Eileen Collins shipped as
# astronaut.png in Debian's python3-skimage package. It is fetched with
# `apt-get download` and unpacked with `dpkg-deb -x` (nothing is installed)
# and cached in ~/.cache/lynface/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build/demo
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DLYNFACE_BUILD_TESTS=OFF -DLYNFACE_BUILD_BENCHMARKS=OFF \
  -DLYNFACE_BUILD_TRAINING=OFF -DLYNFACE_BUILD_JNI=OFF >/dev/null
cmake --build "$build" --target lynface -j"${JOBS:-4}" >/dev/null

pictures=("$@")
if [ ${#pictures[@]} -eq 0 ]; then
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/lynface/demo"
  sample="$cache/astronaut.png"
  if [ ! -s "$sample" ]; then
    mkdir -p "$cache"
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    chmod 755 "$tmp"
    echo "fetching the sample photo (python3-skimage, not installed) ..."
    if ! (cd "$tmp" && apt-get download -q python3-skimage >/dev/null 2>&1); then
      SUDO=""
      [ "$(id -u)" -ne 0 ] && SUDO=sudo
      $SUDO apt-get update -q >/dev/null
      (cd "$tmp" && apt-get download -q python3-skimage >/dev/null 2>&1)
    fi
    dpkg-deb -x "$tmp"/python3-skimage_*.deb "$tmp/pkg"
    cp "$(find "$tmp/pkg" -name astronaut.png -path '*skimage/data*' | head -n 1)" "$sample"
  fi
  pictures=("$sample")
fi

echo "lynface detect --annotate $build/annotated ${pictures[*]}"
"$build/tools/lynface" detect --annotate "$build/annotated" "${pictures[@]}"
