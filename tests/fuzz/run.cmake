# The test robust.fuzz_timeline: configures and builds the fuzz target with clang,
# then runs RUNS inputs (with a fixed fuzzer seed) from the seed corpus in
# SOURCE_DIR/corpus; what the fuzzer adds goes to a scratch folder. A crash
# or a breach of the target's checks fails the test and leaves the input in
# BUILD_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${BUILD_DIR})
set(scratch ${BUILD_DIR}/corpus)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
run(${BUILD_DIR}/timeline-fuzz -runs=${RUNS} -seed=1 -max_total_time=120 -print_final_stats=1
    -artifact_prefix=${BUILD_DIR}/ ${scratch} ${SOURCE_DIR}/corpus)
string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" units "${last_output}")
message(STATUS "timeline fuzz: ${units}")
