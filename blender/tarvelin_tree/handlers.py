# Keeps every tree's mesh at its scene's current frame: before Blender
# evaluates a new frame (playback, scrubbing, frame_set, a render), after any
# change that may touch the inputs (a value, a keyframe, the scene's start),
# and after a file is opened or an undo step, when the mesh may be an older
# one. A tree whose node is already at the frame with the same inputs is left
# alone, so writing the mesh (itself a change) ends there.
import bpy
from bpy.app.handlers import persistent

from . import geometry, inputs, run

_shown = {}  # by the object's pointer: (its mesh, the inputs of every frame) the mesh shows


def trees(scene):
    return [o for o in scene.objects if o.type == "MESH" and o.tarvelin.is_tree]


def refresh(obj, scene):
    """Brings the object's mesh to its node's list at the scene's frame."""
    if obj.mode == "EDIT":
        return False  # the edit mesh would overwrite it on leaving edit mode
    frame = scene.frame_current
    wanted = inputs.frames_inputs(obj, scene.frame_start, frame)
    key = obj.as_pointer()
    stamp = (obj.data.as_pointer(), wanted.tobytes())
    if _shown.get(key) == stamp:
        return False
    r = run.run_for(obj)
    r.to(wanted)
    geometry.write(obj.data, *r.published())
    _shown[key] = stamp
    return True


def refresh_scene(scene):
    for obj in trees(scene):
        refresh(obj, scene)
    # the nodes of trees that are gone
    live = {o.as_pointer() for o in bpy.data.objects if o.type == "MESH" and o.tarvelin.is_tree}
    run.forget_others(live)
    for key in [k for k in _shown if k not in live]:
        del _shown[key]


@persistent
def _on_frame(scene, *args):
    refresh_scene(scene)


@persistent
def _on_change(scene, *args):
    refresh_scene(scene)


@persistent
def _on_reload(*args):
    _shown.clear()
    run.forget_all()
    for scene in bpy.data.scenes:
        refresh_scene(scene)


@persistent
def _on_undo(*args):
    _shown.clear()  # the mesh is what the undo step holds; the nodes stay valid
    refresh_scene(bpy.context.scene)


_hooks = (
    (bpy.app.handlers.frame_change_pre, _on_frame),
    (bpy.app.handlers.depsgraph_update_post, _on_change),
    (bpy.app.handlers.load_post, _on_reload),
    (bpy.app.handlers.undo_post, _on_undo),
    (bpy.app.handlers.redo_post, _on_undo),
)


def register():
    for handlers, f in _hooks:
        handlers.append(f)


def unregister():
    for handlers, f in _hooks:
        if f in handlers:
            handlers.remove(f)
    _shown.clear()
    run.forget_all()
