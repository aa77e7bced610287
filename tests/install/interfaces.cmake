# Installs everything into a temporary prefix, then uses the C interface and
# the Python package from there, away from the build: a C program through the
# CMake package's tarvelin::c and through pkg-config, and `import tarvelin`
# with PYTHONPATH on the installed package.
#   -DBUILD_DIR -DCONSUMER_DIR -DWORK_DIR -DCC -DPYTHON -DPKG_CONFIG
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE pc ${prefix}/*/tarvelin.pc)
file(GLOB_RECURSE header ${prefix}/include/tarvelin/c/tarvelin.h)
if(NOT pc OR NOT header)
  message(FATAL_ERROR "the install lacks tarvelin.pc (${pc}) or tarvelin/c/tarvelin.h")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-app -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${CC})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-app)
run(${WORK_DIR}/cmake-app/app)
if(NOT last_output MATCHES "entries 24")
  message(FATAL_ERROR "the CMake consumer said: ${last_output}")
endif()

get_filename_component(pcdir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(${PKG_CONFIG} --cflags --libs tarvelin)
separate_arguments(flags UNIX_COMMAND "${last_output}")
run(${CC} -std=c99 -o ${WORK_DIR}/pc-app ${CONSUMER_DIR}/main.c ${flags})
run(${PKG_CONFIG} --variable=libdir tarvelin)
string(STRIP "${last_output}" libdir)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/pc-app)
if(NOT last_output MATCHES "entries 24")
  message(FATAL_ERROR "the pkg-config consumer said: ${last_output}")
endif()

file(GLOB_RECURSE init ${prefix}/__init__.py)
list(FILTER init INCLUDE REGEX "/python/tarvelin/__init__\\.py$")
get_filename_component(package ${init} DIRECTORY)
get_filename_component(pythonpath ${package} DIRECTORY)
file(MAKE_DIRECTORY ${WORK_DIR}/elsewhere)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${pythonpath} PYTHONDONTWRITEBYTECODE=1
          --unset=TARVELIN_LIBRARY ${PYTHON} -c
          "import tarvelin; n = tarvelin.Node(); n.start(); n.addLevel = True; [n.execute() for _ in range(3)]; print(tarvelin.library_version(), len(n.list), tarvelin.__file__)"
  WORKING_DIRECTORY ${WORK_DIR}/elsewhere RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES " 24 ${package}")
  message(FATAL_ERROR "the installed Python package (${rc}): ${out}")
endif()
