# The WebAssembly module of libtarvelin (emscripten): tarvelin.js and
# tarvelin.wasm in the build's module/ folder, for a browser or Node. The
# script defines createTarvelin(), which gives a promise of the module; its
# functions are the header's, with a leading underscore (_tarvelin_node_make),
# and _malloc, _free, the HEAP views and UTF8ToString. Memory grows as a
# tree needs it. The module reads no file (give tarvelin_timeline_parse the
# text).
# every function the header declares, exported by name
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/tarvelin.h _declared REGEX "^TARVELIN_API")
set(_exports _malloc _free)
foreach(_d IN LISTS _declared)
  string(REGEX MATCH "(tarvelin_[a-z_]+)\\(" _m "${_d}")
  list(APPEND _exports _${CMAKE_MATCH_1})
endforeach()
list(JOIN _exports "," _exports)
# CMake needs a source for the executable the module is linked as
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/module.cpp "// libtarvelin's objects alone\n")
add_executable(tarvelin_module ${CMAKE_CURRENT_BINARY_DIR}/module.cpp)
target_link_libraries(tarvelin_module PRIVATE tarvelin_c)
set_target_properties(tarvelin_module PROPERTIES
  OUTPUT_NAME tarvelin
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/module
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tarvelin.h)
# (after the toolchain's options for the test programs, so these win)
target_link_options(tarvelin_module PRIVATE
  --no-entry -sENVIRONMENT=web,worker,node -sNODERAWFS=0 -sFILESYSTEM=0 -sWASM_ASYNC_COMPILATION=1
  -sMODULARIZE=1 -sEXPORT_NAME=createTarvelin -sALLOW_MEMORY_GROWTH=1
  "-sEXPORTED_FUNCTIONS=${_exports}" "-sEXPORTED_RUNTIME_METHODS=[UTF8ToString]")
