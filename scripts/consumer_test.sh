#!/usr/bin/env bash
# Uses a build as a consumer of the installed library would: installs it
# into a temporary prefix and, from outside the source tree, builds a C-only
# program with find_package(lynFaceEngine) (shared and static), again with
# pkg-config (--libs, and --static against a prefix without the shared
# library), runs each on the sample photo and checks the face count; runs the
# installed `lynface detect`; compiles and runs a Java class against the
# installed jar and JNI library, and checks the error when the library is
# missing. Also checks the installed package files for machine paths and the
# headers for names they use but do not declare.
#   scripts/consumer_test.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lynface-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "consumer test FAILED: $*" >&2; exit 1; }
step() { echo "consumer test: $*"; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
pc=$(find "$prefix" -name lynFaceEngine.pc | head -n 1)
[ -n "$pc" ] || fail "no lynFaceEngine.pc installed"
libdir=$(dirname "$(dirname "$pc")")
for f in "$prefix/bin/lynface" "$prefix/include/lynface/detection.h" "$libdir/liblynFaceEngine.so" \
         "$libdir/liblynFaceEngine.a" "$libdir/cmake/lynFaceEngine/lynFaceEngineConfig.cmake"; do
  [ -e "$f" ] || fail "not installed: ${f#"$prefix"/}"
done

photo=$(scripts/sample_photo.sh)
pngtopnm "$photo" 2>/dev/null | ppmtobmp -bpp 24 >"$work/photo.bmp" 2>/dev/null
faces=1   # the sample photo shows one face

step "installed package files name no path of the build machine"
if grep -nE '"/[^"$]*\.(so|a)(\.[0-9]+)*"' "$libdir"/cmake/lynFaceEngine/*.cmake; then
  fail "the CMake package names a library by absolute path"
fi
if grep -nF -e "$build" -e "$src" "$libdir"/cmake/lynFaceEngine/*.cmake "$pc"; then
  fail "the CMake package or pkg-config file names the build or source folder"
fi

step "every process-wide variable a header names is declared by a header"
python3 - "$prefix/include/lynface" <<'PY'
import re, sys
from pathlib import Path
text = {h.name: re.sub(r"\s+", " ", h.read_text()) for h in Path(sys.argv[1]).glob("*.h")}
declared = set()
for t in text.values():
    declared |= set(re.findall(r"\bextern\b[^;()]*?\b((?:g|m)_\w+)\s*(?:\[[^\]]*\])?\s*;", t))
missing = sorted({(n, h) for h, t in text.items() for n in re.findall(r"\b((?:g|m)_[A-Za-z]\w*)", t)
                  if n not in declared})
for n, h in missing:
    print(f"{h} names {n}, which no installed header declares")
sys.exit(1 if missing else 0)
PY

step "CMake consumer (C only): shared and static"
cp -r tests/consumer "$work/app"
cmake -S "$work/app" -B "$work/app-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/app-configure.log" 2>&1 \
  || { cat "$work/app-configure.log"; fail "find_package(lynFaceEngine) in a C-only project"; }
cmake --build "$work/app-build" >"$work/app-build.log" 2>&1 \
  || { cat "$work/app-build.log"; fail "building the C-only CMake consumer"; }
"$work/app-build/count_faces" "$work/photo.bmp" "$faces" || fail "count_faces (shared)"
"$work/app-build/count_faces_static" "$work/photo.bmp" "$faces" || fail "count_faces_static"
needs() { readelf -d "$1" | grep NEEDED || true; }
grep -q 'liblynFaceEngine\.so' <<<"$(needs "$work/app-build/count_faces_static")" \
  && fail "count_faces_static needs the shared library"
grep -q 'liballeg' <<<"$(needs "$work/app-build/count_faces")" \
  && fail "Allegro leaks into the link of the shared library's users"

step "pkg-config consumer: --libs and --static"
# shellcheck disable=SC2046  # pkg-config output is a list of flags
cc -o "$work/cf_pc" tests/consumer/count_faces.c \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs lynFaceEngine) \
  || fail "cc with pkg-config --cflags --libs"
LD_LIBRARY_PATH="$libdir" "$work/cf_pc" "$work/photo.bmp" "$faces" || fail "cf_pc"
# Static: a prefix that holds only the static library, so -llynFaceEngine
# takes the archive and every dependency must come from Libs.private.
cp -a "$prefix" "$work/static-prefix"
rm -f "$work/static-prefix/${libdir#"$prefix"/}"/liblynFaceEngine.so*
# shellcheck disable=SC2046
cc -o "$work/cf_static" tests/consumer/count_faces.c \
  $(PKG_CONFIG_PATH="$work/static-prefix/${libdir#"$prefix"/}/pkgconfig" \
    pkg-config --static --cflags --libs lynFaceEngine) \
  || fail "cc with pkg-config --static --cflags --libs"
grep -q 'liblynFaceEngine\.so' <<<"$(needs "$work/cf_static")" && fail "cf_static needs the shared library"
"$work/cf_static" "$work/photo.bmp" "$faces" || fail "cf_static"

step "installed lynface detect"
out=$("$prefix/bin/lynface" detect "$photo") || fail "lynface detect"
echo "$out"
echo "$out" | grep -q ", $faces face" || fail "lynface detect found another count"
# Its recognition model files come from the prefix it is installed in.
vec=$("$prefix/bin/lynface" features "$photo") || fail "the installed lynface features"
grep -q '"vector": \[' <<<"$vec" || fail "the installed lynface features does not find the installed model files"

jar="$prefix/share/java/lynFaceEngine.jar"
if [ -f "$build/lynFaceEngine.jar" ]; then
  step "Java consumer against the installed jar and library"
  [ -f "$jar" ] || fail "the jar is not installed in share/java"
  mkdir -p "$work/classes"
  javac -cp "$jar" -d "$work/classes" tests/consumer/CountFaces.java || fail "javac against the jar"
  java -Djava.awt.headless=true -Djava.library.path="$libdir" -cp "$jar:$work/classes" \
    CountFaces "$photo" "$faces" || fail "the Java consumer"
  if java -Djava.awt.headless=true -Djava.library.path="$work/none" -cp "$jar:$work/classes" \
      CountFaces "$photo" >"$work/java-missing.log" 2>&1; then
    fail "the Java consumer ran without its native library"
  fi
  grep -q 'liblynFaceEngine.so not found on java.library.path' "$work/java-missing.log" \
    || { cat "$work/java-missing.log"; fail "no clear error for a missing native library"; }
else
  step "no jar in the build (JNI off): Java consumer skipped"
fi
step "passed"
