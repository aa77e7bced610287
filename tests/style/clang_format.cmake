# The test style.clang_format: clang-format --dry-run --Werror over the
# tracked sources; fails naming the files that differ. One clang-format
# reads them all (one process a file cost ten times the time).
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/TrackedFiles.cmake)
tracked_files(files *.c *.h *.cpp *.mm)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE said)
if(NOT rc EQUAL 0)
  # each difference is said as "FILE:LINE:COLUMN: error: ..."
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error: code should be clang-formatted" found "${said}")
  set(unformatted "")
  foreach(line IN LISTS found)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" f "${line}")
    list(APPEND unformatted ${f})
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  if(NOT unformatted)
    message(FATAL_ERROR "clang-format failed:\n${said}")
  endif()
  list(JOIN unformatted "\n  " names)
  message(FATAL_ERROR "not as clang-format writes them (clang-format -i FILE mends):\n  ${names}")
endif()
