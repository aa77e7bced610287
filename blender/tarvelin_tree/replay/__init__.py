# The add-on's lower layer, which needs no Blender: the node's inputs at each
# frame made from plain data (values and curves), and the replay that brings a
# node to a frame from the nearest checkpoint within a memory budget. The
# Blender glue above it (the add-on's other modules) reads the object and
# writes the mesh; these modules are tested by plain pytest.
