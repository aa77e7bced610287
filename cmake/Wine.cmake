# The wine prefix the Windows build's programs run in (the toolchain's
# emulator names it: build folder/wine), made once at configure time, so that
# the tests and their discovery, run in parallel, do not race to make it.
set(_prefix ${CMAKE_BINARY_DIR}/wine)
if(NOT EXISTS ${_prefix}/system.reg)
  message(STATUS "Making the wine prefix ${_prefix}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                  RESULT_VARIABLE _result OUTPUT_QUIET ERROR_QUIET)
  get_filename_component(_wine_folder ${TARVELIN_WINE64} DIRECTORY)
  find_program(TARVELIN_WINESERVER NAMES wineserver64 wineserver PATHS ${_wine_folder} /usr/lib/wine REQUIRED)
  # wait until the prefix is written whole
  execute_process(COMMAND env WINEPREFIX=${_prefix} ${TARVELIN_WINESERVER} -w)
  if(NOT _result EQUAL 0 OR NOT EXISTS ${_prefix}/system.reg)
    message(FATAL_ERROR "wine could not make its prefix in ${_prefix} (${_result})")
  endif()
endif()
