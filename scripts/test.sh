#!/usr/bin/env bash
# Builds lynFaceEngine and runs the whole test suite: a Release build (gcc),
# its unit tests once more with the SIMD bodies masked off, the consumer,
# package and documentation checks on it (scripts/consumer_test.sh,
# scripts/package_test.sh, scripts/check_docs.py), then an
# AddressSanitizer + UndefinedBehaviorSanitizer build (clang) that also runs
# every fuzzer for a short fixed time, then a ThreadSanitizer build (clang)
# whose unit tests run once more under it.
#   scripts/test.sh            all three configurations
#   scripts/test.sh release    only the Release one
#   scripts/test.sh sanitize   only the sanitizer one
#   scripts/test.sh tsan       only the ThreadSanitizer build (clang, libomp
#                              with its archer tool) and the unit tests under it
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
jobs=${LYNFACE_JOBS:-$(nproc)}
bash scripts/deps.sh

if [ "$what" = all ] || [ "$what" = release ]; then
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
  cmake --build build/release -j"$jobs"
  ctest --test-dir build/release -j"$jobs" --output-on-failure --timeout 900
  # Once more with every SIMD body masked off, so the plain paths are covered.
  LYNFACE_CPU_MASK=0 ctest --test-dir build/release -j"$jobs" --output-on-failure \
    --timeout 900 -R '^[A-Za-z0-9_]+\.'
  # The build as its users see it: installed and used from outside the tree,
  # packaged for Debian, and every command of the README and docs.
  bash scripts/consumer_test.sh build/release
  bash scripts/package_test.sh build/release
  python3 scripts/check_docs.py build/release
fi

if [ "$what" = all ] || [ "$what" = sanitize ]; then
  CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLYNFACE_SANITIZE=ON -DLYNFACE_BUILD_FUZZERS=ON -DLYNFACE_BUILD_BENCHMARKS=OFF \
    -DLYNFACE_BUILD_TRAINING=OFF -DLYNFACE_BUILD_JNI=OFF -DLYNFACE_BUILD_PYTHON=OFF
  cmake --build build/sanitize -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize -j"$jobs" --output-on-failure --timeout 900
fi

if [ "$what" = all ] || [ "$what" = tsan ]; then
  CC=clang CXX=clang++ cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLYNFACE_SANITIZE_THREAD=ON -DLYNFACE_BUILD_BENCHMARKS=OFF -DLYNFACE_BUILD_TRAINING=OFF \
    -DLYNFACE_BUILD_JNI=OFF -DLYNFACE_BUILD_PYTHON=OFF
  cmake --build build/tsan -j"$jobs"
  # The OpenMP runtime reports its barriers and tasks to ThreadSanitizer
  # through its archer tool; without it every parallel region looks racy.
  archer=$(clang -print-file-name=libarcher.so)
  [ -f "$archer" ] || archer=$(ls /usr/lib/llvm-*/lib/libarcher.so 2>/dev/null | head -1 || true)
  OMP_TOOL_LIBRARIES="$archer" \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
    ctest --test-dir build/tsan -j"$jobs" --output-on-failure --timeout 900 -R '^[A-Za-z0-9_]+\.'
fi
