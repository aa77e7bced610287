cmake_minimum_required(VERSION 3.20)
# The live page's files (PAGE) and libraries (MODULES) into OUT, as the
# server's page has them (page.cmake), with transport.js saying that the node
# runs in the page. The server's manifest is no part of a static site.
include(${PAGE}/../page.cmake)
file(REMOVE ${OUT}/files.txt)
# the GLB's writer, which only the site's page loads (glb.js)
set(exporter three/examples/jsm/exporters/GLTFExporter.js)
file(MAKE_DIRECTORY ${OUT}/vendor/three/examples/jsm/exporters)
file(COPY_FILE ${MODULES}/${exporter} ${OUT}/vendor/${exporter} ONLY_IF_DIFFERENT)
file(WRITE ${OUT}/transport.js.new
  "// The site's page: the node runs in the page, in a worker (node.js).\nexport const transport = 'page';\n")
file(COPY_FILE ${OUT}/transport.js.new ${OUT}/transport.js ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}/transport.js.new)
