# The test style.clang_format: clang-format --dry-run --Werror over the
# tracked sources; fails naming the files that differ.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/TrackedFiles.cmake)
tracked_files(files *.c *.h *.cpp *.mm)
set(unformatted "")
foreach(f IN LISTS files)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${f}
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    list(APPEND unformatted ${f})
  endif()
endforeach()
if(unformatted)
  list(JOIN unformatted "\n  " names)
  message(FATAL_ERROR "not as clang-format writes them (clang-format -i FILE mends):\n  ${names}")
endif()
