# exported_names_match(LIBRARY HEADER EXPORTED): the library exports the C
# interface alone, every function the header declares (TARVELIN_API) and
# nothing else; EXPORTED lists the names its export table holds. Fails the
# script naming what differs.
function(exported_names_match library header exported)
  foreach(name IN LISTS exported)
    if(NOT name MATCHES "^tarvelin_")
      message(FATAL_ERROR "${library} exports ${name}")
    endif()
  endforeach()
  file(STRINGS ${header} declared REGEX "^TARVELIN_API")
  set(names "")
  foreach(d IN LISTS declared)
    string(REGEX MATCH "(tarvelin_[a-z_]+)\\(" m "${d}")
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  list(SORT names)
  list(SORT exported)
  if(NOT names STREQUAL exported)
    message(FATAL_ERROR "declared: ${names}\nexported: ${exported}")
  endif()
endfunction()
