# arm64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu); the
# programs it builds (the tests) run under qemu-user. For the core and its
# tests alone:
#   cmake -S . -B build-arm64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
#     -DTARVELIN_BUILD_HOST=OFF -DTARVELIN_BUILD_BENCH=OFF \
#     -DTARVELIN_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(_target_root /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${_target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# glm is headers only and installed once, for every machine
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(TARVELIN_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVELIN_QEMU_AARCH64} -L ${_target_root})
