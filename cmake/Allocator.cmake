# The heap allocator of the program and of the benchmarks that time its path:
#   TARVELIN_ALLOCATOR=mimalloc (default): Debian's libmimalloc-dev, linked so
#     that its malloc family replaces the C library's in the whole process,
#     Foundation's objects included;
#   TARVELIN_ALLOCATOR=system: the C library's.
# A sanitizer build keeps the sanitizer's own allocator.
#
# Gives the interface target tarvelin_allocator, to link into an executable,
# TARVELIN_ALLOCATOR_USED, the allocator it brings, and
# TARVELIN_VALGRIND_ALLOCATOR, options for memcheck over such an executable.
# Under valgrind the process runs on valgrind's allocator whichever is linked;
# mimalloc's operator new, new[] and free are each one function under several
# names, which memcheck then takes for mismatched frees: that check is left
# to the sanitizer build, which keeps the C library's allocator.
set(TARVELIN_ALLOCATOR mimalloc CACHE STRING "Allocator of the program and its benchmarks: mimalloc or system")
set_property(CACHE TARVELIN_ALLOCATOR PROPERTY STRINGS mimalloc system)
if(NOT TARVELIN_ALLOCATOR MATCHES "^(mimalloc|system)$")
  message(FATAL_ERROR "TARVELIN_ALLOCATOR is mimalloc or system, not '${TARVELIN_ALLOCATOR}'")
endif()

set(TARVELIN_ALLOCATOR_USED ${TARVELIN_ALLOCATOR})
if(TARVELIN_SANITIZE AND TARVELIN_ALLOCATOR STREQUAL "mimalloc")
  message(STATUS "Allocator: the sanitizer's (TARVELIN_ALLOCATOR=mimalloc set aside)")
  set(TARVELIN_ALLOCATOR_USED system)
elseif(NOT TARVELIN_BUILD_HOST AND (NOT TARVELIN_BUILD_BENCH OR CMAKE_CROSSCOMPILING))
  # the core alone: no program, and no benchmark that times the program's path
  set(TARVELIN_ALLOCATOR_USED system)
endif()

add_library(tarvelin_allocator INTERFACE)
set(TARVELIN_VALGRIND_ALLOCATOR "")
if(TARVELIN_ALLOCATOR_USED STREQUAL "mimalloc")
  find_package(mimalloc CONFIG REQUIRED)
  # The shared library: its malloc comes before the C library's in the
  # process's lookup order, as the C library allows.
  target_link_libraries(tarvelin_allocator INTERFACE mimalloc)
  set(TARVELIN_VALGRIND_ALLOCATOR --show-mismatched-frees=no)
endif()
