cmake_minimum_required(VERSION 3.20)
# The live page's files (PAGE) and libraries (MODULES) into OUT, as the
# server's page has them (page.cmake), with transport.js saying that the node
# runs in the page. The server's manifest is no part of a static site.
include(${PAGE}/../page.cmake)
file(REMOVE ${OUT}/files.txt)
file(WRITE ${OUT}/transport.js.new
  "// The site's page: the node runs in the page, in a worker (node.js).\nexport const transport = 'page';\n")
file(COPY_FILE ${OUT}/transport.js.new ${OUT}/transport.js ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}/transport.js.new)
