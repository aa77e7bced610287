# The published list as the object's mesh: vertex k is entry k (x, y, z), one
# edge per segment (child end, parent end), and a point attribute "level", the
# level of the entry's segment (1 for the root's children). The vertices are
# the list's floats as they are, bit for bit.
import numpy

LEVEL = "level"


def write(mesh, entries, levels):
    n = len(entries)
    if len(mesh.vertices) != n or len(mesh.edges) != n // 2 or len(mesh.polygons):
        mesh.clear_geometry()
        mesh.vertices.add(n)
        mesh.edges.add(n // 2)
        mesh.edges.foreach_set("vertices", numpy.arange(n, dtype=numpy.int32))
    mesh.vertices.foreach_set("co", numpy.ascontiguousarray(entries[:, :3]).ravel())
    level = mesh.attributes.get(LEVEL)
    if level is None or level.data_type != "INT" or level.domain != "POINT":
        if level is not None:
            mesh.attributes.remove(level)
        level = mesh.attributes.new(LEVEL, "INT", "POINT")
    level.data.foreach_set("value", levels.astype(numpy.int32))
    mesh.update()
