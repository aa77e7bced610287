# The README shows each command's --help exactly as the program prints it.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)
file(READ ${README} readme)
foreach(command grow play)
  run(${TARVELIN} ${command} --help)
  string(FIND "${readme}" "```\n${last_output}```\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not show `tarvelin ${command} --help` as it prints:\n"
                        "${last_output}")
  endif()
endforeach()
