# The command line's page (docs/command-line.md) shows the program's --help
# and each command's exactly as the program prints them.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)
file(READ ${PAGE} page)
foreach(command "" grow play info live)
  run(${TARVELIN} ${command} --help)
  string(FIND "${page}" "```\n${last_output}```\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} does not show `tarvelin ${command} --help` as it prints:\n"
                        "${last_output}")
  endif()
endforeach()
