#!/usr/bin/env bash
# Prints the path of the sample photograph, fetching it first when needed:
# the public-domain NASA portrait of Eileen Collins, shipped as astronaut.png
# in Debian's python3-skimage. It is fetched with `apt-get download` and
# unpacked with `dpkg-deb -x` (nothing is installed) and cached in
# ~/.cache/lynface/demo/.
set -euo pipefail
cache="${XDG_CACHE_HOME:-$HOME/.cache}/lynface/demo"
sample="$cache/astronaut.png"
if [ ! -s "$sample" ]; then
  mkdir -p "$cache"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  chmod 755 "$tmp"
  echo "fetching the sample photo (python3-skimage, not installed) ..." >&2
  if ! (cd "$tmp" && apt-get download -q python3-skimage >/dev/null 2>&1); then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -q >/dev/null
    (cd "$tmp" && apt-get download -q python3-skimage >/dev/null 2>&1)
  fi
  dpkg-deb -x "$tmp"/python3-skimage_*.deb "$tmp/pkg"
  cp "$(find "$tmp/pkg" -name astronaut.png -path '*skimage/data*' | head -n 1)" "$sample.part"
  mv "$sample.part" "$sample"
fi
echo "$sample"
