# Cross-compiles for 64-bit ARM Linux (a Raspberry Pi class board) with
# Debian's cross compiler (g++-aarch64-linux-gnu); libraries of the board's
# architecture come from Debian's multiarch (libansilove-dev:arm64 for the
# viewer's PNG output, libsqlite3-dev:arm64 for the history,
# libgtest-dev:arm64 for the tests):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Programs built so run on this machine under qemu-aarch64 (Debian's
# qemu-user), which CMake uses to list the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The cross compiler's own root, and the system's for multiarch libraries
# (/usr/lib/aarch64-linux-gnu) and headers.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs' C library is the cross compiler's: without the library path,
# its loader would take libc.so.6 of Debian's multiarch libc6:arm64 (which the
# multiarch libraries bring) through the system's cache, and a C library of
# another build than its loader hangs in the first pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu
  -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
