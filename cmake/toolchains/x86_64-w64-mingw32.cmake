# Windows x86-64 with Debian's mingw-w64 (g++-mingw-w64-x86-64, its POSIX
# thread model); the programs it builds (the tests) run under wine, in a
# prefix of their own in the build folder (made by cmake/Wine.cmake), through
# wine-run.sh. Every program and the DLL carry the C++ runtime, linked in, so
# each ships as one file. For the library and its tests alone:
#   cmake -S . -B build-windows --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake \
#     -DTARVELIN_BUILD_HOST=OFF -DTARVELIN_BUILD_BENCH=OFF \
#     -DTARVELIN_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(_target_root /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH ${_target_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# glm is headers only and installed once, for every machine
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# libgcc, libstdc++ and winpthreads linked in: no runtime DLL beside ours
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# Debian's wine runs 64-bit programs with wine64 (wine-run.sh says how)
find_program(TARVELIN_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINE64=${TARVELIN_WINE64} WINEPREFIX=${CMAKE_BINARY_DIR}/wine
    /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
