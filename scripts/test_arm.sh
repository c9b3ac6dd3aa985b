#!/usr/bin/env bash
# Cross-builds lynFaceEngine for 64-bit ARM Linux (Debian's aarch64 cross
# toolchain, arm64 libraries through multiarch) and runs the whole test suite
# under user-mode emulation (qemu-aarch64; ctest starts every test program
# through it): once with the NEON bodies, once more with the SIMD bodies
# masked off, exactly as scripts/test.sh does on x86. Then compares the
# detection output over the sample pictures with the x86 build's.
#   scripts/test_arm.sh               build in build/aarch64
#   X86_BUILD=build/release scripts/test_arm.sh    x86 build to compare with
# 32-bit ARM is not covered: the NEON bodies are built for AArch64 only.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${LYNFACE_JOBS:-$(nproc)}
build=${ARM_BUILD:-build/aarch64}
x86=${X86_BUILD:-build/release}
bash scripts/deps.sh arm64
start=$(date +%s)

# Allegro's arm64 run-time library (liballegro4.4:arm64) is linked directly:
# its development package cannot be installed beside the native one, whose
# headers serve both.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake \
  -DLYNFACE_BUILD_JNI=OFF -DLYNFACE_BUILD_PYTHON=OFF \
  -DALLEGRO4_LIBRARY=/usr/lib/aarch64-linux-gnu/liballeg.so.4.4
cmake --build "$build" -j"$jobs"
built=$(date +%s)
ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 1800
LYNFACE_CPU_MASK=0 ctest --test-dir "$build" -j"$jobs" --output-on-failure \
  --timeout 1800 -R '^[A-Za-z0-9_]+\.'
tested=$(date +%s)

# Android-only code without the NDK: built for AArch64 with -D__ANDROID__ and
# the stand-in <android/log.h> of tests/android. The log layer's Android
# branch runs under emulation; the JNI bindings compile against the JDK's
# jni.h and the desktop stand-in of <android/bitmap.h> (jni/desktop); the NDK
# brings both.
android=$build/android-standins
mkdir -p "$android"
aarch64-linux-gnu-g++ -std=c++17 -O1 -Wall -Wextra -Wno-unused-parameter -Werror -D__ANDROID__ \
  -Itests/android -Iinclude -I. engine/log.cc engine/version.cc tests/android/android_log_check.cc \
  -o "$android/android_log_check"
qemu-aarch64 "$android/android_log_check"
if command -v javac >/dev/null; then
  jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
  for f in jni/*.cc; do
    aarch64-linux-gnu-g++ -std=c++17 -O1 -Wall -Wextra -Wno-unused-parameter -Werror -D__ANDROID__ \
      -Itests/android -Ijni/desktop -Iinclude -I. -I"$jdk/include" -I"$jdk/include/linux" -c "$f" \
      -o "$android/$(basename "$f" .cc).o"
  done
  echo "android stand-ins: JNI sources compiled for aarch64 with -D__ANDROID__"
fi

# Detection output over the sample pictures, ARM against x86.
pictures=("$(scripts/sample_photo.sh)")
if [ -d ../shared/datasets/samples/pictures ]; then
  pictures+=(../shared/datasets/samples/pictures/*)
fi
if [ -x "$x86/tools/lynface" ]; then
  same=0
  for opts in "" "--fdmode 3 --second-pass" "--coverage 10 --eyes" "--coverage 1 --fdmode 3"; do
    # shellcheck disable=SC2086  # the options are words
    a=$("$x86/tools/lynface" detect --json $opts "${pictures[@]}")
    # shellcheck disable=SC2086
    b=$(qemu-aarch64 "$build/tools/lynface" detect --json $opts "${pictures[@]}")
    if [ "$a" != "$b" ]; then
      echo "ARM and x86 detection differ (lynface detect $opts):"
      diff <(echo "$a") <(echo "$b") || true
      exit 1
    fi
    same=$((same + ${#pictures[@]}))
  done
  echo "detection output identical on ARM and x86: ${#pictures[@]} pictures x 4 option sets ($same runs)"
else
  echo "no x86 build in $x86: detection output not compared"
fi
echo "ARM build $((built - start)) s, emulated tests $((tested - built)) s"
