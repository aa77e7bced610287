# Brings a tree object's mesh to its node's list at the scene's frame: the
# replay of one execution a frame from the tree's start frame to the frame
# shown, whatever range the scene plays or renders. A subframe (motion blur)
# shows the tree of the whole frame below it. A tree already showing the
# frame with the same inputs is left alone, so that writing the mesh (itself
# a change) ends there; a tree in edit mode waits until it leaves.
from . import animation, geometry, trees


def refresh(obj, scene, depsgraph=None):
    """Brings the object's mesh to the frame; True when it was written.
    `depsgraph`: the one that evaluated the frame (its drivers' values)."""
    if obj.mode == "EDIT":
        return False  # the edit mesh would overwrite it on leaving edit mode
    if not trees.still_a_tree(obj):
        obj.tarvelin.is_tree = False  # applied or converted: a plain mesh now
        trees.forget(obj)
        return False
    if obj.data.users > 1 and not obj.data.library:
        # a linked duplicate: each tree its own mesh, the list of its own inputs
        obj.data = obj.data.copy()
    s = trees.state(obj)
    start = obj.tarvelin.start_frame
    n, changed = s.inputs.update(start, scene.frame_current, animation.sources(obj, depsgraph))
    if changed is not None:
        s.run.inputs_changed(changed)
        if changed < n:
            s.generation += 1
    stamp = (obj.data.as_pointer(), n, s.generation)
    if s.shown == stamp:
        return False
    s.run.to(s.inputs.rows(n))
    geometry.write(obj.data, *s.run.published())
    s.shown = stamp
    return True


def refresh_scene(scene, depsgraph=None, before_evaluation=False):
    """Every tree of the scene; `before_evaluation` (a frame not yet
    evaluated): those whose inputs do not wait for the frame's evaluation,
    so that Blender evaluates their new mesh once."""
    for obj in trees.in_scene(scene):
        if not (before_evaluation and animation.reads_evaluated(obj)):
            refresh(obj, scene, depsgraph)
    trees.forget_others()
