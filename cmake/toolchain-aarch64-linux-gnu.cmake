# Cross build for 64-bit ARM Linux (AArch64) with Debian's cross toolchain
# (g++-aarch64-linux-gnu). Libraries of the target come from Debian multiarch
# (dpkg --add-architecture arm64; libgtest-dev:arm64 and the like install
# beside the native ones). Tests run under user-mode emulation: ctest starts
# every test program through qemu-aarch64.
#
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
#
# scripts/test_arm.sh does the set-up, the build and the test run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: target libraries live in /usr/lib/aarch64-linux-gnu of this
# machine and headers in /usr/include; the cross toolchain's own C library in
# /usr/aarch64-linux-gnu. Programs (code generators, interpreters) are the
# build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# qemu-aarch64 (Debian qemu-user or qemu-user-static). With the multiarch C
# library (libc6:arm64, which the arm64 test dependencies pull in) the
# emulated programs run as they are. Only without it does -L point the
# emulator at the cross toolchain's C library: mixing the two (the cross
# loader with the multiarch libc.so.6 that the system's loader cache names)
# makes the first pthread_create spin forever.
find_program(LYNFACE_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(LYNFACE_QEMU_AARCH64)
  if(EXISTS /lib/ld-linux-aarch64.so.1)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LYNFACE_QEMU_AARCH64})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LYNFACE_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
  endif()
endif()
