# The test style.library_includes: nothing under tarvelin/ (the library
# others embed, and the plug-in binding) includes a header of program/, in
# the program's own form (#include "engine/Engine.h", a folder of program/
# first) or by a path through program/; no CMake file there names program/.
# Fails naming each file and line.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/TrackedFiles.cmake)
tracked_files(files tarvelin)

# the program's rooms: the folders of program/ as they are now
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/program ${SOURCE_DIR}/program/*)
set(rooms "")
foreach(e IN LISTS entries)
  if(IS_DIRECTORY ${SOURCE_DIR}/program/${e})
    list(APPEND rooms ${e})
  endif()
endforeach()
if(NOT rooms)
  message(FATAL_ERROR "no folder in ${SOURCE_DIR}/program")
endif()
list(JOIN rooms "|" rooms)

set(found "")
foreach(f IN LISTS files)
  if(f MATCHES "\\.(c|h|cpp|mm|hpp|in)$")
    file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*(include|import)")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "[<\"]([^\">]+)[\">]" m "${line}")
      set(name "${CMAKE_MATCH_1}")
      if(name MATCHES "^(${rooms})/" OR name MATCHES "(^|/)program/")
        list(APPEND found "${f}: ${line}")
      endif()
    endforeach()
  elseif(f MATCHES "(^|/)CMakeLists\\.txt$|\\.cmake$")
    file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "program")
    foreach(line IN LISTS lines)
      # a path into program/: .../program, .../program/..., program/...
      if(NOT line MATCHES "^[ \t]*#" AND line MATCHES "(/program([/ )\"]|$)|(^|[ \"(])program/)")
        list(APPEND found "${f}: ${line}")
      endif()
    endforeach()
  endif()
endforeach()
if(found)
  list(JOIN found "\n  " names)
  message(FATAL_ERROR "the library includes the program's headers:\n  ${names}")
endif()
list(LENGTH files n)
message(STATUS "${n} files under tarvelin/, none includes program/")
