# The solid form that renders: a Geometry Nodes modifier turns each segment
# (an edge) into a curve and then a tube, tapered as the `--glb --tubes` mesh
# is (radius `Radius` times the segment's length at the parent end, narrowing
# by the taper to the child end), with UVs (U from 0 to 1 around the tube, a seam
# where it closes, V along it in scene units) in the corner attribute "UVMap" (a vector: Blender 3.4 stores no 2D
# one from nodes; the material reads its x and y), and the bark material. The tube's
# default radius and sides, and the sides' range, are the library's (its limits).
import bpy
import numpy

from . import library

GROUP = "Tarvelin Solid"
MATERIAL = "Tarvelin Bark"
MODIFIER = "Tarvelin Solid"
UV = "UVMap"


def modifier(obj):
    """The object's solid modifier, or None (its group named "Tarvelin
    Solid", or "Tarvelin Solid.001" and so on once appended from a file)."""
    return next((m for m in obj.modifiers if m.type == "NODES" and m.node_group is not None
                 and m.node_group.name.partition(".")[0] == GROUP), None)


def _link(tree, out, into):
    tree.links.new(out, into)


def _math(tree, op, a=None, b=None, c=None):
    n = tree.nodes.new("ShaderNodeMath")
    n.operation = op
    for socket, value in zip(n.inputs, (a, b, c)):
        if value is None:
            continue
        if isinstance(value, (int, float)):
            socket.default_value = value
        else:
            _link(tree, value, socket)
    return n.outputs[0]


def _capture(tree, geometry, value):
    n = tree.nodes.new("GeometryNodeCaptureAttribute")
    n.data_type = "FLOAT"
    n.domain = "POINT"
    _link(tree, geometry, n.inputs["Geometry"])
    # the node has a Value and an Attribute per data type; the float ones
    _link(tree, value, _float_socket(n.inputs))
    return n.outputs["Geometry"], _float_socket(n.outputs)


def _float_socket(sockets):
    return next(s for s in sockets if s.type == "VALUE" and s.enabled)


def _build_group():
    # the core's taper (a child level's length over its parent's, by which
    # the tube mesh narrows), the tubes' default radius and sides and their range
    limits = library.tarvelin.limits()
    taper_ratio, default_radius = limits["taper"], limits["tube_radius"]
    tree = bpy.data.node_groups.new(GROUP, "GeometryNodeTree")
    tree.inputs.new("NodeSocketGeometry", "Geometry")
    radius = tree.inputs.new("NodeSocketFloat", "Radius")
    radius.default_value, radius.min_value, radius.max_value = default_radius, 0.0, 1.0
    sides = tree.inputs.new("NodeSocketInt", "Sides")
    sides.default_value = limits["tube_sides"]
    sides.min_value, sides.max_value = limits["min_tube_sides"], limits["max_tube_sides"]
    tree.inputs.new("NodeSocketMaterial", "Material")
    tree.outputs.new("NodeSocketGeometry", "Geometry")
    group_in = tree.nodes.new("NodeGroupInput")
    group_out = tree.nodes.new("NodeGroupOutput")

    # per point: TAPER at a child end (even index), 1 at a parent end
    index = tree.nodes.new("GeometryNodeInputIndex").outputs[0]
    parent_end = _math(tree, "MODULO", index, 2.0)
    taper = _math(tree, "MULTIPLY_ADD", parent_end, 1.0 - taper_ratio, taper_ratio)
    mesh, taper_field = _capture(tree, group_in.outputs["Geometry"], taper)

    to_curve = tree.nodes.new("GeometryNodeMeshToCurve")
    _link(tree, mesh, to_curve.inputs["Mesh"])
    length = tree.nodes.new("GeometryNodeSplineLength").outputs["Length"]
    set_radius = tree.nodes.new("GeometryNodeSetCurveRadius")
    _link(tree, to_curve.outputs["Curve"], set_radius.inputs["Curve"])
    r = _math(tree, "MULTIPLY", _math(tree, "MULTIPLY", taper_field, length),
              group_in.outputs["Radius"])
    _link(tree, r, set_radius.inputs["Radius"])

    along = tree.nodes.new("GeometryNodeSplineParameter")
    curve, v = _capture(tree, set_radius.outputs["Curve"], along.outputs["Length"])
    circle = tree.nodes.new("GeometryNodeCurvePrimitiveCircle")
    circle.mode = "RADIUS"
    circle.inputs["Radius"].default_value = 1.0
    _link(tree, group_in.outputs["Sides"], circle.inputs["Resolution"])
    around = tree.nodes.new("GeometryNodeSplineParameter")
    # U by the point's index: the factor of a cyclic curve leaves out its
    # closing side
    profile, u = _capture(tree, circle.outputs["Curve"],
                          _math(tree, "DIVIDE", around.outputs["Index"], group_in.outputs["Sides"]))
    # the profile's last point, 1 - 1/Sides around: the seam's face runs from
    # it back to the first point, whose corner there takes U = 1, not 0
    last_u = _math(tree, "SUBTRACT", 1.0, _math(tree, "DIVIDE", 1.5, group_in.outputs["Sides"]))
    profile, is_last = _capture(tree, profile, _math(tree, "GREATER_THAN", u, last_u))

    to_mesh = tree.nodes.new("GeometryNodeCurveToMesh")
    _link(tree, curve, to_mesh.inputs["Curve"])
    _link(tree, profile, to_mesh.inputs["Profile Curve"])
    to_mesh.inputs["Fill Caps"].default_value = True

    face_last = tree.nodes.new("GeometryNodeFieldOnDomain")
    face_last.data_type, face_last.domain = "FLOAT", "FACE"
    _link(tree, is_last, _float_socket(face_last.inputs))
    seam = _math(tree, "GREATER_THAN", _float_socket(face_last.outputs), 0.0)
    is_first = _math(tree, "COMPARE", u, 0.0, 1e-6)
    u = _math(tree, "ADD", u, _math(tree, "MULTIPLY", is_first, seam))

    uv = tree.nodes.new("ShaderNodeCombineXYZ")
    _link(tree, u, uv.inputs["X"])
    _link(tree, v, uv.inputs["Y"])
    store = tree.nodes.new("GeometryNodeStoreNamedAttribute")
    store.data_type = "FLOAT_VECTOR"  # 3.4 stores no 2D vector; the material reads x, y
    store.domain = "CORNER"
    store.inputs["Name"].default_value = UV
    _link(tree, to_mesh.outputs["Mesh"], store.inputs["Geometry"])
    _link(tree, uv.outputs["Vector"], store.inputs["Value"])

    smooth = tree.nodes.new("GeometryNodeSetShadeSmooth")
    _link(tree, store.outputs["Geometry"], smooth.inputs["Geometry"])
    material = tree.nodes.new("GeometryNodeSetMaterial")
    _link(tree, smooth.outputs["Geometry"], material.inputs["Geometry"])
    _link(tree, group_in.outputs["Material"], material.inputs["Material"])
    _link(tree, material.outputs["Geometry"], group_out.inputs["Geometry"])
    return tree


def _build_material():
    mat = bpy.data.materials.new(MATERIAL)
    mat.use_nodes = True
    nodes, links = mat.node_tree.nodes, mat.node_tree.links
    bsdf = nodes["Principled BSDF"]
    uv = nodes.new("ShaderNodeAttribute")
    uv.attribute_name = UV
    mapping = nodes.new("ShaderNodeMapping")
    mapping.inputs["Scale"].default_value = (4.0, 40.0, 1.0)  # furrows along the branch
    links.new(uv.outputs["Vector"], mapping.inputs["Vector"])
    noise = nodes.new("ShaderNodeTexNoise")
    noise.inputs["Scale"].default_value = 3.0
    noise.inputs["Detail"].default_value = 8.0
    links.new(mapping.outputs["Vector"], noise.inputs["Vector"])
    ramp = nodes.new("ShaderNodeValToRGB")
    ramp.color_ramp.elements[0].color = (0.03, 0.018, 0.01, 1.0)
    ramp.color_ramp.elements[1].color = (0.16, 0.09, 0.045, 1.0)
    links.new(noise.outputs["Fac"], ramp.inputs["Fac"])
    links.new(ramp.outputs["Color"], bsdf.inputs["Base Color"])
    bsdf.inputs["Roughness"].default_value = 0.85
    bump = nodes.new("ShaderNodeBump")
    bump.inputs["Strength"].default_value = 0.4
    links.new(noise.outputs["Fac"], bump.inputs["Height"])
    links.new(bump.outputs["Normal"], bsdf.inputs["Normal"])
    mat.diffuse_color = (0.25, 0.16, 0.09, 1.0)  # the viewport's solid colour
    return mat


def add_to(obj):
    """Gives the object the solid modifier (rendered; shown in the viewport
    only when the user turns it on there: a large tree's tubes are millions of
    vertices) and the bark material."""
    group = bpy.data.node_groups.get(GROUP) or _build_group()
    mat = bpy.data.materials.get(MATERIAL) or _build_material()
    mod = obj.modifiers.new(MODIFIER, "NODES")
    mod.node_group = group
    mod[group.inputs["Material"].identifier] = mat
    mod.show_viewport = False
    if not obj.data.materials:
        obj.data.materials.append(mat)
    return mod


def frozen_mesh(obj, context):
    """A new mesh of the tubes the solid modifier makes of the frame shown,
    with its UVs as the UV map "UVMap", which exporters read (the corner
    attribute of the modifier they do not)."""
    mod = modifier(obj)
    shown = mod.show_viewport
    mod.show_viewport = True
    try:
        depsgraph = context.evaluated_depsgraph_get()
        mesh = bpy.data.meshes.new_from_object(obj.evaluated_get(depsgraph),
                                               preserve_all_data_layers=True, depsgraph=depsgraph)
    finally:
        mod.show_viewport = shown
    attr = mesh.attributes.get(UV)
    if attr is not None and attr.data_type == "FLOAT_VECTOR" and attr.domain == "CORNER":
        uv = numpy.empty(len(attr.data) * 3, dtype=numpy.float32)
        attr.data.foreach_get("vector", uv)
        mesh.attributes.remove(attr)
        layer = mesh.uv_layers.new(name=UV)
        layer.data.foreach_set("uv", numpy.ascontiguousarray(uv.reshape(-1, 3)[:, :2]).ravel())
    return mesh
