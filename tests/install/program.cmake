# Installs into a temporary prefix and runs the installed program from a
# folder of its own, away from the build: it must find everything it loads.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(elsewhere ${WORK_DIR}/elsewhere)
file(MAKE_DIRECTORY ${elsewhere})
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(NOT EXISTS ${prefix}/bin/tarvelin OR NOT EXISTS ${prefix}/lib/cmake/tarvelin/tarvelinConfig.cmake)
  message(FATAL_ERROR "the install lacks bin/tarvelin or the core's CMake package")
endif()
execute_process(COMMAND ${prefix}/bin/tarvelin grow --levels 4 --png ${WORK_DIR}/x.png
  WORKING_DIRECTORY ${elsewhere} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "grow: 4 levels, 39 segments, 78 entries")
  message(FATAL_ERROR "the installed program failed (${rc}):\n${out}")
endif()
# a PNG, and nothing left in the folder it ran from
file(READ ${WORK_DIR}/x.png magic LIMIT 8 HEX)
file(GLOB left ${elsewhere}/*)
if(NOT magic STREQUAL "89504e470d0a1a0a" OR left)
  message(FATAL_ERROR "bad picture (${magic}) or files left in ${elsewhere}: ${left}")
endif()
