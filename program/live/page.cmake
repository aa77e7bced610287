cmake_minimum_required(VERSION 3.20)
# Copies the live page (PAGE) and the files of node_modules (MODULES) that it
# imports into OUT/vendor, and writes OUT/files.txt, the only files the server
# serves. The manifest names the libraries even when node_modules lacks them
# (npm ci not run), so the server refuses to start, saying what is missing,
# rather than serve a page that cannot load.
# Run at every build, so an edited page is picked up; unchanged files are not touched.
set(vendor
  three/build/three.module.js
  three/build/three.core.js
  three/examples/jsm/controls/OrbitControls.js
  lil-gui/dist/lil-gui.esm.js)

file(MAKE_DIRECTORY ${OUT})
set(names "")
file(GLOB_RECURSE page_files RELATIVE ${PAGE} ${PAGE}/*)
# package.json only tells Node that the page's modules are ES modules
list(REMOVE_ITEM page_files package.json)
foreach(name IN LISTS page_files)
  file(COPY_FILE ${PAGE}/${name} ${OUT}/${name} ONLY_IF_DIFFERENT)
  list(APPEND names ${name})
endforeach()

foreach(file IN LISTS vendor)
  # lil-gui's module sits in dist/; the page imports it as vendor/lil-gui/lil-gui.esm.js
  string(REPLACE "lil-gui/dist/" "lil-gui/" served vendor/${file})
  list(APPEND names ${served})
  if(EXISTS ${MODULES}/${file})
    get_filename_component(dir ${OUT}/${served} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${MODULES}/${file} ${OUT}/${served} ONLY_IF_DIFFERENT)
  else()
    message(WARNING "${MODULES}/${file} is missing: run scripts/setup (npm ci) for the live page")
  endif()
endforeach()

list(SORT names)
list(JOIN names "\n" text)
file(WRITE ${OUT}/files.txt.new "${text}\n")
file(COPY_FILE ${OUT}/files.txt.new ${OUT}/files.txt ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}/files.txt.new)
