# tracked_files(OUT PATHSPEC...): the files git tracks under SOURCE_DIR that
# match the pathspecs, as a list; the style checks read what the repository
# holds, not what a build left beside it.
function(tracked_files out)
  execute_process(COMMAND ${GIT} ls-files -- ${ARGN}
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE files RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "git ls-files failed")
  endif()
  string(REPLACE "\n" ";" files "${files}")
  list(FILTER files EXCLUDE REGEX "^$")
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
