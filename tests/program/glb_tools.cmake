# The GLBs the program writes, read by other tools: the official glTF
# validator (npm gltf-validator, under Node) finds no error in any, and its
# draw counts are the program's; three.js's GLTFLoader in headless Chromium
# (tests/viewer/) reads the program's counts and draws the tubes; Debian's
# `assimp info` loads each that has a mesh (assimp refuses a scene without
# one) with the meshes, vertices and faces the program reported.
#   cmake -DTARVELIN=... -DNODE=... -DASSIMP=... -DVALIDATE=glb_validate.mjs
#         -DVIEWER=view_glb.mjs -DTIMELINES=... -DWORK=folder -P glb_tools.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunChecked.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(viewed "")
# name, then the command's arguments, apart by |
set(cases
  "tubes|grow|--levels|5|--tubes"
  "sides|grow|--levels|4|--divisions|2|--tubes=3|--radius|0.2"
  "lines|grow|--levels|6"
  "empty|grow|--levels|0|--tubes"
  "nan|play|${TIMELINES}/worked.tl|--tubes")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" c "${c}")
  list(POP_FRONT c name)
  execute_process(COMMAND ${TARVELIN} ${c} --glb ${name}.glb --png ${name}.png
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tarvelin ${c} failed (${rc}):\n${out}")
  endif()
  # wrote NAME.glb (S line segments[, L with ...][; T tubes, X triangles, V vertices[, ...]])
  if(NOT out MATCHES "wrote ${name}\\.glb \\(([0-9]+) line segments[^;)]*(; ([0-9]+) tubes, ([0-9]+) triangles, ([0-9]+) vertices)?")
    message(FATAL_ERROR "no report of ${name}.glb in:\n${out}")
  endif()
  set(segments ${CMAKE_MATCH_1})
  set(triangles 0)
  set(tubeVertices 0)
  if(CMAKE_MATCH_2)
    set(triangles ${CMAKE_MATCH_4})
    set(tubeVertices ${CMAKE_MATCH_5})
  endif()
  # a full tree: one point per segment and the root
  set(lineVertices 0)
  if(segments GREATER 0)
    math(EXPR lineVertices "${segments} + 1")
  endif()
  math(EXPR vertices "${lineVertices} + ${tubeVertices}")

  run(${NODE} ${VALIDATE} ${WORK}/${name}.glb ${triangles} ${vertices})
  string(STRIP "${last_output}" said)
  message(STATUS "${said}")

  # (all in one browser, after the loop)
  list(APPEND viewed ${WORK}/${name}.glb ${segments} ${lineVertices} ${triangles} ${tubeVertices})

  if(segments EQUAL 0)
    continue()
  endif()
  run(${ASSIMP} info ${WORK}/${name}.glb)
  set(want "0 \\(tree lines\\): \\[${lineVertices} / 0 / ${segments} \\| line\\]")
  if(triangles GREATER 0)
    string(APPEND want ".*1 \\(tree tubes\\): \\[${tubeVertices} / 0 / ${triangles} \\| triangle\\]")
  endif()
  if(NOT last_output MATCHES "${want}")
    message(FATAL_ERROR "assimp info ${name}.glb does not show ${want}:\n${last_output}")
  endif()
  message(STATUS "assimp loads ${name}.glb: ${segments} lines, ${triangles} triangles")
endforeach()

run(${NODE} ${VIEWER} ${viewed} --size 320x320)
string(STRIP "${last_output}" said)
message(STATUS "${said}")
