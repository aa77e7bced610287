# A core-only configure (-DTARVELIN_BUILD_HOST=OFF) with the benchmarks:
# tarvelin-bench builds there and holds the core's benchmarks alone.
# Run with -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
# The tree is kept between runs, as any build tree is: a run after a change
# configures and builds again what the change touches (the first run builds
# all of it, 8 s of the processor).
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=Release -DTARVELIN_BUILD_HOST=OFF -DTARVELIN_BUILD_TESTS=OFF
          -DTARVELIN_BUILD_BENCH=ON
  RESULT_VARIABLE configured OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the core-only configure failed:\n${log}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target tarvelin-bench -j 4
  RESULT_VARIABLE built OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "tarvelin-bench does not build in a core-only configure:\n${log}")
endif()
file(GLOB_RECURSE bench ${WORK_DIR}/*/tarvelin-bench)
execute_process(COMMAND ${bench} --benchmark_list_tests
  RESULT_VARIABLE listed OUTPUT_VARIABLE names ERROR_VARIABLE names)
if(NOT listed EQUAL 0 OR NOT names MATCHES "regenerate_largest" OR names MATCHES "draw_|play_")
  message(FATAL_ERROR "the core-only tarvelin-bench lists:\n${names}")
endif()
