# The node's inputs at each frame, read from the object: a keyframed input is
# its F-Curve evaluated at the frame and then held as Blender holds it in the
# property (a bool or int curve rounded half up, an int clamped to the
# property's range, a float in single precision); an input with no F-Curve is
# the property's value. A driven input has no value at frames other than the
# one Blender evaluated, so every frame takes the value it has now.
import math

import numpy

from .node import INPUT_PORTS, tarvelin
from .properties import INT_MAX

DATA_PATH = "tarvelin.%s"


def _held(kind, value):
    """The property's value when the animation system writes `value` to it."""
    if kind == "boolean":
        return 1.0 if math.floor(value + 0.5) != 0 else 0.0
    if kind == "count":
        return float(min(max(int(math.floor(value + 0.5)), 0), INT_MAX))
    return float(numpy.float32(value))


def curve(obj, name):
    """The object's action F-Curve of one input, or None."""
    ad = obj.animation_data
    if ad is None or ad.action is None:
        return None
    fc = ad.action.fcurves.find(DATA_PATH % name)
    return None if fc is None or fc.mute else fc


def frames_inputs(obj, first, last):
    """The five inputs of frames first..last: a (frames, 5) float64 array in
    port order (bools as 0 and 1)."""
    n = max(last - first + 1, 0)
    out = numpy.empty((n, len(INPUT_PORTS)), dtype=numpy.float64)
    settings = obj.tarvelin
    for k, port in enumerate(INPUT_PORTS):
        name, kind = port["display_name"], port["kind"]
        fc = curve(obj, name)
        if fc is None:
            out[:, k] = float(getattr(settings, name))
        else:
            out[:, k] = [_held(kind, fc.evaluate(f)) for f in range(first, last + 1)]
    return out


def step(row, number):
    """One row of frames_inputs as the package's execution step (numbered
    `number`), for Node.apply: the five inputs with their ports' types."""
    values = []
    for port, value in zip(INPUT_PORTS, row):
        kind = port["kind"]
        if kind == "boolean":
            value = bool(value)
        elif kind == "count":
            value = int(value)
        else:
            value = float(value)
        values.append(value)
    return tarvelin.Step("execute", number, tuple(values))
