# The object's five inputs, one Blender property a port: named by the port's
# display name, with its default and its usual range (the sliders' soft range)
# from the package's port table. Each is keyframable and drivable like any
# property; its data path is "tarvelin.<display name>".
#
# Blender keeps a float property in single precision and an int property in 32
# bits: aperture and growDelay are the floats they hold (widened exactly to the
# double the port takes), numDiv is 0 to 2**31 - 1 (above 3 acts as 3).
import bpy

from .node import INPUT_PORTS

INT_MAX = 2**31 - 1


def _changed(settings, context):
    # A value set in the panel or by a script: the tree follows at once (a
    # script's assignment tags nothing for Blender's update).
    from . import handlers

    obj = settings.id_data
    if settings.is_tree and context.scene is not None:
        handlers.refresh(obj, context.scene)


def _port_property(port):
    name = port["display_name"]
    kind = port["kind"]
    lo, hi = port["minimum"], port["maximum"]
    description = "The node's %s input port" % name
    if kind == "boolean":
        return bpy.props.BoolProperty(name=name, description=description,
                                      default=bool(port["default"]), update=_changed)
    if kind == "real":
        return bpy.props.FloatProperty(name=name, description=description,
                                       default=port["default"], soft_min=lo, soft_max=hi,
                                       precision=3, step=1, update=_changed)
    if kind == "count":
        return bpy.props.IntProperty(name=name, description=description,
                                     default=int(port["default"]), min=0, max=INT_MAX,
                                     soft_min=int(lo), soft_max=int(hi), update=_changed)
    raise ValueError("port %s has a kind the add-on does not know: %s" % (name, kind))


def _make_settings_class():
    annotations = {p["display_name"]: _port_property(p) for p in INPUT_PORTS}
    annotations["is_tree"] = bpy.props.BoolProperty(
        name="Tarvelin tree", description="The object's mesh is the node's published list",
        default=False, options={"HIDDEN"})
    return type("TarvelinTreeSettings", (bpy.types.PropertyGroup,),
                {"__annotations__": annotations, "__doc__": "A tarvelin tree's node inputs"})


TarvelinTreeSettings = _make_settings_class()


def register():
    bpy.utils.register_class(TarvelinTreeSettings)
    bpy.types.Object.tarvelin = bpy.props.PointerProperty(type=TarvelinTreeSettings)


def unregister():
    del bpy.types.Object.tarvelin
    bpy.utils.unregister_class(TarvelinTreeSettings)
