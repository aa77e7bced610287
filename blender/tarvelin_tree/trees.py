# What a tree is, said once, and what the add-on keeps beside each tree object
# in memory: its node's run, its inputs at each frame, and what its mesh shows.
#
# A tree is a mesh object marked a tree whose mesh is still the node's list
# (edges alone) and which still has its solid modifier. Applying that
# modifier, or Object > Convert > Mesh (which applies and removes modifiers),
# makes the object a plain mesh: the add-on clears the mark and no longer
# touches it.
import bpy

from . import library, solid
from .replay import frames, run

def is_tree(obj):
    return (obj is not None and obj.type == "MESH" and getattr(obj, "tarvelin", None) is not None
            and obj.tarvelin.is_tree)


def still_a_tree(obj):
    """Whether a marked object is still a tree (see above)."""
    return not len(obj.data.polygons) and solid.modifier(obj) is not None


def in_scene(scene):
    return [o for o in scene.objects if is_tree(o)]


class State:
    """What the add-on keeps for one tree object."""

    def __init__(self, name):
        self.name = name
        self.run = run.Run(library.tarvelin, library.kinds())
        self.inputs = frames.FrameInputs(library.kinds())
        self.shown = None  # (mesh pointer, rows, generation) the mesh shows
        self.generation = 0  # counts the updates that changed a row

    def close(self):
        self.run.close()


_states = {}  # by the object's pointer


def state(obj):
    key = obj.as_pointer()
    s = _states.get(key)
    if s is None or s.name != obj.name_full:
        if s is not None:
            s.close()
        s = _states[key] = State(obj.name_full)
    return s


def existing(obj):
    """The object's state if it has one, without making it."""
    s = _states.get(obj.as_pointer())
    return s if s is not None and s.name == obj.name_full else None


def forget(obj):
    s = _states.pop(obj.as_pointer(), None)
    if s is not None:
        s.close()


def forget_others():
    """Frees the nodes and checkpoints of objects that are no longer trees."""
    live = {o.as_pointer() for o in bpy.data.objects if is_tree(o)}
    for key in [k for k in _states if k not in live]:
        _states.pop(key).close()


def forget_all():
    for key in list(_states):
        _states.pop(key).close()


def unshow_all():
    """The meshes may be others (a file opened, an undo step): write them again."""
    for s in _states.values():
        s.shown = None
