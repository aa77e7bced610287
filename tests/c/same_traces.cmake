# Plays every timeline through a front end of libtarvelin and through
# `tarvelin play --node core`, and wants the same trace, byte for byte; then
# timelines that cannot be played, and wants the program's message and status.
#   -DTARVELIN=program -DPLAYER="command that takes TIMELINE last"
#   -DWRITER="[emulator] tarvelin-write-timelines" -DTIMELINES=folder -DEXAMPLES=folder -DWORK=folder
#   [-DFILES=OFF: a player that is given the text, not the file (the WebAssembly
#   module), leaves out the files that cannot be read]
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)
if(NOT EXISTS "${TARVELIN}")
  message(FATAL_ERROR "no program '${TARVELIN}' to make the traces the library's must be: a build "
          "without one takes the build machine's (TARVELIN_REFERENCE_PROGRAM; the presets name the "
          "default build's, build/bin/tarvelin)")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/random)
separate_arguments(player UNIX_COMMAND "${PLAYER}")
separate_arguments(writer UNIX_COMMAND "${WRITER}")
# the seeded random timelines of the engines' test, as files
run(${writer} ${WORK}/random 40 0x5eed0e4e)
file(GLOB worked ${TIMELINES}/*.tl ${EXAMPLES}/*.tl)
file(GLOB random ${WORK}/random/*.tl)
set(compared 0)
foreach(timeline IN LISTS worked random)
  run(${TARVELIN} play ${timeline} --node core --trace ${WORK}/program.trace)
  execute_process(COMMAND ${player} ${timeline} RESULT_VARIABLE rc
                  OUTPUT_FILE ${WORK}/library.trace ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${timeline}: the library's player failed (${rc}): ${err}")
  endif()
  file(READ ${WORK}/program.trace want)
  file(READ ${WORK}/library.trace got)
  # byte for byte (file(READ) drops carriage returns)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/program.trace
                          ${WORK}/library.trace RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${timeline}: the traces differ\nprogram:\n${want}\nlibrary:\n${got}")
  endif()
  string(REGEX MATCHALL "\n" lines "${want}")
  list(LENGTH lines n)
  math(EXPR compared "${compared} + ${n}")
endforeach()
list(LENGTH worked w)
list(LENGTH random r)
message(STATUS "${w} worked and ${r} random timelines, ${compared} trace lines the same")

# what cannot be played: the program's message (after "tarvelin: ") and status 2
file(WRITE ${WORK}/bad-line.tl "start\n1 0 0.5 1 3\nbogus 1\n")
file(WRITE ${WORK}/bad-field.tl "1 0 0.5 1 18446744073709551616\n")
file(MAKE_DIRECTORY ${WORK}/a-folder.tl)
set(bad_files bad-line.tl bad-field.tl)
if(NOT FILES STREQUAL "OFF")
  list(APPEND bad_files missing.tl a-folder.tl)
endif()
foreach(bad IN LISTS bad_files)
  execute_process(COMMAND ${TARVELIN} play ${WORK}/${bad} --node core RESULT_VARIABLE want_rc
                  OUTPUT_QUIET ERROR_VARIABLE want)
  execute_process(COMMAND ${player} ${WORK}/${bad} RESULT_VARIABLE got_rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE got)
  string(REGEX MATCH "[^\n]*\n" want "${want}")  # the message, not the advice after it
  string(REGEX MATCH "[^\n]*\n" got "${got}")
  if(NOT want_rc EQUAL 2 OR NOT got_rc EQUAL want_rc OR NOT got STREQUAL want OR out)
    message(FATAL_ERROR "${bad}: the program said (${want_rc}) ${want}the library (${got_rc}) ${got}${out}")
  endif()
endforeach()
