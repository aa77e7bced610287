# WebAssembly with Debian's emscripten (3.1.6): its own toolchain file, with
# what the library and its tests need of it here. The test programs are built
# for Node, which runs them (the emulator); memory grows, as a node's stores
# are some 36 MB. For the library and its tests alone:
#   cmake -S . -B build-wasm --toolchain cmake/toolchains/wasm32-emscripten.cmake \
#     -DTARVELIN_BUILD_HOST=OFF -DTARVELIN_BUILD_BENCH=OFF \
#     -DTARVELIN_GTEST_SOURCE=/usr/src/googletest
# glm is headers only and installed once, for every machine
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# WebAssembly's 128-bit SIMD (Node 20, and browsers since 2021-2023), and the
# SSE2 intrinsics on it: the fast generator's four lanes, the same values as
# the portable form gives, at 4 times its speed here
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -msse2")

# emscripten's optimizer runs in Node and needs acorn, which Debian installs
# (node-acorn) where Node does not look by itself
set(_node_modules /usr/share/nodejs)
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=${_node_modules})
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=${_node_modules})
set(CMAKE_C_COMPILER_LAUNCHER env NODE_PATH=${_node_modules})
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=${_node_modules})

# The programs are built for Node, their files Node's own (NODERAWFS), and
# their .wasm instantiated at once: the asynchronous loader, even built for
# Node alone, fetches the file, which Node 20's fetch refuses as "Failed to
# parse URL".
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0 -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1")
find_program(TARVELIN_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVELIN_NODE})
