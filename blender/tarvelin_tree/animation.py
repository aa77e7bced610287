# An object's inputs as the plain data the replay reads (replay/frames.py):
# an input keyframed in the object's action is its F-Curve, evaluated at each
# frame; any other input is the value Blender evaluated for the frame shown
# (a driver's, or what the NLA's strips give), taken for every frame, since a
# driver or a strip has no value here at a frame Blender did not evaluate.
import numpy

from . import library
from .replay import frames

DATA_PATH = "tarvelin.%s"


def curve(obj, name):
    """The object's action F-Curve of one input, or None."""
    ad = obj.animation_data
    if ad is None or ad.action is None:
        return None
    fc = ad.action.fcurves.find(DATA_PATH % name)
    return None if fc is None or fc.mute else fc


def _key(fc):
    """What the curve's values depend on, cheaply compared: its keyframes'
    points, handles, interpolation and easing, its extrapolation and its
    modifiers' settings."""
    points = fc.keyframe_points
    n = len(points)
    parts = [fc.extrapolation, n]
    for name, size, dtype in (("co", 2, numpy.float32), ("handle_left", 2, numpy.float32),
                              ("handle_right", 2, numpy.float32), ("back", 1, numpy.float32),
                              ("amplitude", 1, numpy.float32), ("period", 1, numpy.float32),
                              ("interpolation", 1, numpy.int32), ("easing", 1, numpy.int32)):
        a = numpy.empty(n * size, dtype=dtype)
        points.foreach_get(name, a)
        parts.append(a.tobytes())
    for m in fc.modifiers:
        parts.append(tuple(getattr(m, p.identifier) for p in m.bl_rna.properties
                           if p.type in ("BOOLEAN", "INT", "FLOAT", "ENUM") and not p.is_array))
    return tuple(parts)


def nla_in_use(obj):
    """Whether strips of the NLA animate the object (their inputs are read as
    at the frame shown)."""
    ad = obj.animation_data
    return ad is not None and any(not t.mute and len(t.strips) for t in ad.nla_tracks)


def _evaluated_here(obj, path):
    """Whether a driver or an NLA strip sets the input: its value is the one
    Blender evaluated for the frame."""
    ad = obj.animation_data
    if ad is None:
        return False
    fc = ad.drivers.find(path)
    if fc is not None and not fc.mute:
        return True
    return any(s.action is not None and s.action.fcurves.find(path) is not None
               for t in ad.nla_tracks if not t.mute for s in t.strips if not s.mute)


def reads_evaluated(obj):
    """Whether a driver or a strip sets any input: the object's inputs are
    known only once Blender has evaluated the frame."""
    return any(_evaluated_here(obj, DATA_PATH % p["display_name"]) for p in library.INPUT_PORTS)


def sources(obj, depsgraph=None):
    """The five inputs as frames.Constant or frames.Curve. An input a driver
    or a strip sets is read from the object as `depsgraph` evaluated it (the
    value at the frame shown, in a render's depsgraph too); any other input
    not keyframed is the property's value (Blender's copy of it is not
    updated when a script sets it)."""
    settings = obj.tarvelin
    evaluated = obj.evaluated_get(depsgraph).tarvelin if depsgraph is not None else settings
    out = []
    for port in library.INPUT_PORTS:
        name = port["display_name"]
        path = DATA_PATH % name
        here = _evaluated_here(obj, path)
        fc = None if here else curve(obj, name)
        if fc is not None:
            out.append(frames.Curve(_key(fc), fc.evaluate))
        else:
            out.append(frames.Constant(float(getattr(evaluated if here else settings, name))))
    return out
