# Plays every timeline through a front end of libtarvelin and through
# `tarvelin play --node core`, and wants the same trace, byte for byte; then
# timelines that cannot be played, and wants the program's message and status.
#   -DTARVELIN=program -DPLAYER="command that takes TIMELINE last"
#   -DWRITER=tarvelin-write-timelines -DTIMELINES=folder -DEXAMPLES=folder -DWORK=folder
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/random)
separate_arguments(player UNIX_COMMAND "${PLAYER}")
# the seeded random timelines of the engines' test, as files
run(${WRITER} ${WORK}/random 40 0x5eed0e4e)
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
  if(NOT got STREQUAL want)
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
foreach(bad bad-line.tl bad-field.tl missing.tl a-folder.tl)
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
