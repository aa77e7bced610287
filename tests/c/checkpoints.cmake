# Runs the C test's checkpoint table over the worked timelines, the examples
# and the seeded random timelines of the engines' test.
#   -DPLAYER="[emulator] tarvelin-c-test checkpoints" -DWRITER="[emulator] tarvelin-write-timelines"
#   -DTIMELINES=folder -DEXAMPLES=folder -DWORK=folder
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/random)
separate_arguments(player UNIX_COMMAND "${PLAYER}")
separate_arguments(writer UNIX_COMMAND "${WRITER}")
run(${writer} ${WORK}/random 40 0x5eed0e4e)
file(GLOB timelines ${TIMELINES}/*.tl ${EXAMPLES}/*.tl ${WORK}/random/*.tl)
run(${player} ${timelines})
message(STATUS "${last_output}")
