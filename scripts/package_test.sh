#!/usr/bin/env bash
# Builds the Debian package of a build (cpack -G DEB) and smoke-tests it:
# checks its declared dependencies, then runs `lynface detect` on the sample
# photo from the package. With LYNFACE_INSTALL_DEB=1 (CI, as root) the package
# is installed with `apt-get install ./lynfaceengine_*.deb`, the installed tool
# and the Java class of the consumer test (loading the library by name from
# the system's library path) are run, and the package is removed again;
# otherwise it is unpacked into a temporary folder.
#   scripts/package_test.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lynface-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test FAILED: $*" >&2; exit 1; }

rm -f "$build"/lynfaceengine_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$build"/lynfaceengine_*.deb)
echo "package test: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
for d in libgomp1 libstdc++6 libstb0; do
  echo "$depends" | grep -q "$d" || fail "the package does not declare $d"
done
if grep -q 'LYNFACE_USE_ALLEGRO:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "$depends" | grep -q liballegro4 || fail "the package does not declare Allegro"
fi
contents=$(dpkg-deb -c "$deb")
files=(usr/bin/lynface usr/include/lynface/detection.h usr/lib/pkgconfig/lynFaceEngine.pc)
[ -f "$build/lynFaceEngine.jar" ] && files+=(usr/share/java/lynFaceEngine.jar)
for f in "${files[@]}"; do
  grep -q " \./$f\$" <<<"$contents" || fail "the package lacks /$f"
done

photo=$(scripts/sample_photo.sh)
if [ "${LYNFACE_INSTALL_DEB:-0}" = 1 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  cp "$deb" "$work/"
  (cd "$work" && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q ./lynfaceengine_*.deb) \
    || fail "apt-get install ./$(basename "$deb")"
  status=0
  out=$(lynface detect "$photo") || status=1
  echo "$out"
  echo "$out" | grep -q ', 1 face' || status=1
  vec=$(lynface features "$photo") || status=1
  grep -q '"vector": \[' <<<"$vec" || status=1
  if [ -f /usr/share/java/lynFaceEngine.jar ] && command -v javac >/dev/null; then
    mkdir -p "$work/classes"
    javac -cp /usr/share/java/lynFaceEngine.jar -d "$work/classes" tests/consumer/CountFaces.java \
      && java -Djava.awt.headless=true -cp "/usr/share/java/lynFaceEngine.jar:$work/classes" \
           CountFaces "$photo" 1 || status=1
  fi
  $SUDO apt-get remove -y -q lynfaceengine >/dev/null
  [ $status -eq 0 ] || fail "the installed package's lynface detect or Java class"
else
  dpkg-deb -x "$deb" "$work/root"
  out=$(LD_LIBRARY_PATH="$work/root/usr/lib" "$work/root/usr/bin/lynface" detect "$photo") \
    || fail "lynface detect from the unpacked package"
  echo "$out"
  echo "$out" | grep -q ', 1 face' || fail "lynface detect from the package found another count"
  vec=$(LD_LIBRARY_PATH="$work/root/usr/lib" "$work/root/usr/bin/lynface" features "$photo") \
    || fail "lynface features from the unpacked package"
  grep -q '"vector": \[' <<<"$vec" || fail "lynface features from the package does not find its model files"
fi
echo "package test: passed"
