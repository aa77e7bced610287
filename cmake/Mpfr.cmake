# MPFR (with GMP), the correctly rounded reference of the checks of the
# core's sine and cosine: the exhaustive sweep in bench/ and the sampled test
# in tests/core. Only for the tests and the benchmarks; where it is not found
# (a cross build, whose target has none), those two are not built.
# Defines tarvelin::mpfr when found.
if(NOT TARGET tarvelin::mpfr)
  find_path(TARVELIN_MPFR_INCLUDE mpfr.h)
  find_library(TARVELIN_MPFR_LIBRARY mpfr)
  find_library(TARVELIN_GMP_LIBRARY gmp)
  if(TARVELIN_MPFR_INCLUDE AND TARVELIN_MPFR_LIBRARY AND TARVELIN_GMP_LIBRARY)
    add_library(tarvelin::mpfr INTERFACE IMPORTED)
    set_target_properties(tarvelin::mpfr PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${TARVELIN_MPFR_INCLUDE}
      INTERFACE_LINK_LIBRARIES "${TARVELIN_MPFR_LIBRARY};${TARVELIN_GMP_LIBRARY}")
  endif()
endif()
