# A tree's inputs as a timeline in the program's format (docs/formats.md,
# "Timelines"), one execution a frame from the tree's start frame, and back: a
# timeline read by the package (the program's own reader) made into keyframes.
import math
import os
import tempfile

import bpy
import numpy

from . import animation, library
from .replay import frames


def _field(kind, value):
    if kind == "boolean":
        return "1" if value else "0"
    if kind == "count":
        return "%d" % value
    return repr(float(value))  # the shortest text that reads back to the same double


def text(obj, scene, last, depsgraph=None):
    """The timeline of frames from the tree's start to last."""
    first = obj.tarvelin.start_frame
    rows = frames.FrameInputs(library.kinds())
    n, _ = rows.update(first, last, animation.sources(obj, depsgraph))
    rows = rows.rows(n)
    lines = ["# tarvelin timeline of %s, frames %d to %d of %s: one execution a frame"
             % (obj.name, first, last, scene.name),
             "# " + " ".join(p["field"] for p in library.INPUT_PORTS)]
    kinds = library.kinds()
    for row in rows:
        lines.append(" ".join(_field(k, v) for k, v in zip(kinds, row)))
    return "\n".join(lines) + "\n"


def write(path, text):
    """Writes the file whole or not at all: a temporary file beside it,
    renamed over it at the end."""
    folder, name = os.path.split(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(prefix="." + name + ".", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


class ImportProblem(ValueError):
    pass


def keyframes(path):
    """A timeline file's executions as one row of five inputs a frame, and
    notes on what Blender's properties could not hold exactly. Raises
    tarvelin.TimelineError for a bad line, ImportProblem for a hook that has
    no place on Blender's timeline or a value no keyframe holds."""
    rows, rounded, capped = [], 0, 0
    t = library.tarvelin.Timeline(path=path)
    try:
        for kind, line, values in t:  # each tarvelin.Step
            if kind == "start" and not rows:
                continue  # the node is started before the first frame anyway
            if kind != "execute":
                raise ImportProblem("%s:%d: a %s hook has no place on Blender's timeline, "
                                    "where each frame is one execution" % (path, line, kind))
            row = []
            for port, v in zip(library.INPUT_PORTS, values):
                if port["kind"] == "real":
                    if not math.isfinite(v):
                        raise ImportProblem("%s:%d: %s %r: a keyframe holds finite numbers only"
                                            % (path, line, port["display_name"], v))
                    rounded += float(numpy.float32(v)) != v
                elif port["kind"] == "count" and v > frames.INT_MAX:
                    capped += 1  # above 3 every count acts as 3
                    v = frames.INT_MAX
                row.append(float(v))
            rows.append(row)
    finally:
        t.close()
    notes = []
    if rounded:
        notes.append("%d values rounded to single precision, as Blender's float properties "
                     "hold them" % rounded)
    if capped:
        notes.append("%d numDiv values above %d kept as %d (above 3 each acts as 3)"
                     % (capped, frames.INT_MAX, frames.INT_MAX))
    return numpy.array(rows, dtype=numpy.float64).reshape(-1, len(library.INPUT_PORTS)), notes


def apply_keyframes(obj, first, rows):
    """Keyframes the object's five inputs at frames first, first + 1, ... from
    rows, replacing their F-Curves; constant interpolation, so every frame has
    exactly its row's value."""
    ad = obj.animation_data or obj.animation_data_create()
    if ad.action is None:
        ad.action = bpy.data.actions.new(obj.name + "Action")
    frames = numpy.arange(first, first + len(rows), dtype=numpy.float32)
    for k, port in enumerate(library.INPUT_PORTS):
        name = port["display_name"]
        old = animation.curve(obj, name)
        if old is not None:
            ad.action.fcurves.remove(old)
        fc = ad.action.fcurves.new(animation.DATA_PATH % name, action_group="Tarvelin")
        fc.keyframe_points.add(len(rows))
        co = numpy.empty((len(rows), 2), dtype=numpy.float32)
        co[:, 0], co[:, 1] = frames, rows[:, k]
        fc.keyframe_points.foreach_set("co", co.ravel())
        fc.keyframe_points.foreach_set(
            "interpolation", numpy.zeros(len(rows), dtype=numpy.int32))  # CONSTANT
        fc.update()
