# Keeps every tree's mesh at its scene's current frame: before Blender
# evaluates a new frame (playback, scrubbing, frame_set, a render), so that it
# evaluates the new mesh once; a tree that a driver or an NLA strip animates
# after the evaluation, with the values of that frame (Blender evaluates again
# what the handler changed before it draws or renders); after any change that
# may touch the inputs (a value, a keyframe, the tree's start); and after a
# file is opened or an undo step, when the mesh may be an older one.
import bpy
from bpy.app.handlers import persistent

from . import sync, trees


@persistent
def _before_frame(scene, *args):
    sync.refresh_scene(scene, before_evaluation=True)


@persistent
def _on_frame(scene, depsgraph=None):
    sync.refresh_scene(scene, depsgraph)


@persistent
def _on_change(scene, depsgraph=None):
    sync.refresh_scene(scene, depsgraph)


@persistent
def _on_reload(*args):
    trees.forget_all()
    for scene in bpy.data.scenes:
        for obj in trees.in_scene(scene):
            if not obj.tarvelin.is_property_set("start_frame"):
                # a tree saved before it had a start frame grew from its scene's start
                obj.tarvelin.start_frame = scene.frame_start
        sync.refresh_scene(scene)


@persistent
def _on_undo(*args):
    trees.unshow_all()  # the mesh is what the undo step holds; the nodes stay valid
    sync.refresh_scene(bpy.context.scene)


_hooks = (
    (bpy.app.handlers.frame_change_pre, _before_frame),
    (bpy.app.handlers.frame_change_post, _on_frame),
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
    trees.forget_all()
