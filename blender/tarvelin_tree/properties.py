# The object's five inputs, one Blender property a port, named by the port's
# display name, with its default, its usual range (the sliders' soft range)
# and its tooltip (what the port does) from the package's port table; and the
# tree's start frame, where its growth begins. Each input is keyframable and
# drivable like any property; its data path is "tarvelin.<display name>".
#
# Blender keeps a float property in single precision and an int property in 32
# bits: aperture and growDelay are the floats they hold (widened exactly to the
# double the port takes), numDiv is 0 to 2**31 - 1 (above 3 acts as 3).
# aperture is an angle: the panel shows degrees, the value is the port's
# radians. The settings class is made when the add-on is registered, from the
# table of the library loaded then.
import bpy

from . import sync
from .replay.frames import INT_MAX

# the inputs whose radians the panel shows as degrees (the C interface's
# tarvelin_inputs: aperture is an angle in radians)
ANGLES = ("aperture",)


def _changed(settings, context):
    # A value set in the panel or by a script: the tree follows at once (a
    # script's assignment tags nothing for Blender's update).
    obj = settings.id_data
    if settings.is_tree and context.scene is not None:
        sync.refresh(obj, context.scene)


def _port_property(port):
    name = port["display_name"]
    kind = port["kind"]
    lo, hi = port["minimum"], port["maximum"]
    description = port["description"]
    if kind == "boolean":
        return bpy.props.BoolProperty(name=name, description=description,
                                      default=bool(port["default"]), update=_changed)
    if kind == "real":
        angle = {"subtype": "ANGLE"} if name in ANGLES else {}
        return bpy.props.FloatProperty(name=name, description=description,
                                       default=port["default"], soft_min=lo, soft_max=hi,
                                       precision=3, step=1, update=_changed, **angle)
    if kind == "count":
        return bpy.props.IntProperty(name=name, description=description,
                                     default=int(port["default"]), min=0, max=INT_MAX,
                                     soft_min=int(lo), soft_max=int(hi), update=_changed)
    raise ValueError("port %s has a kind the add-on does not know: %s" % (name, kind))


def _settings_class(ports):
    annotations = {p["display_name"]: _port_property(p) for p in ports}
    annotations["start_frame"] = bpy.props.IntProperty(
        name="Growth start", default=1, update=_changed,
        description="The frame the tree's growth begins at: every frame shows the replay of one "
                    "execution a frame from here, whatever range the scene plays or renders")
    annotations["is_tree"] = bpy.props.BoolProperty(
        name="Tarvelin tree", description="The object's mesh is the node's published list",
        default=False, options={"HIDDEN"})
    return type("TarvelinTreeSettings", (bpy.types.PropertyGroup,),
                {"__annotations__": annotations, "__doc__": "A tarvelin tree's node inputs"})


_class = None


def register(ports):
    global _class
    _class = _settings_class(ports)
    bpy.utils.register_class(_class)
    bpy.types.Object.tarvelin = bpy.props.PointerProperty(type=_class)


def unregister():
    global _class
    del bpy.types.Object.tarvelin
    bpy.utils.unregister_class(_class)
    _class = None
