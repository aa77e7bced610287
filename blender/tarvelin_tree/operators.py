# Add > Mesh > Tarvelin Tree, and a tree's timeline out and in.
import math

import bpy
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import handlers, solid, timeline
from .node import tarvelin

TIMELINE_EXT = ".tl"
Y_UP = (math.pi / 2, 0.0, 0.0)


class TARVELIN_OT_tree_add(bpy.types.Operator):
    """Add a tarvelin tree that grows one level per frame from the scene's start"""

    bl_idname = "mesh.tarvelin_tree_add"
    bl_label = "Tarvelin Tree"
    bl_options = {"REGISTER", "UNDO"}

    growth_frames: bpy.props.IntProperty(
        name="Growth frames", default=9, min=0, soft_max=20,
        description="Frames from the scene's start during which addLevel is keyframed on: "
                    "one level a frame, the root first")

    def execute(self, context):
        scene = context.scene
        mesh = bpy.data.meshes.new("Tarvelin Tree")
        obj = bpy.data.objects.new("Tarvelin Tree", mesh)
        obj.location = scene.cursor.location
        obj.rotation_euler = Y_UP  # the node's y is up; Blender's z is
        context.collection.objects.link(obj)
        obj.tarvelin.is_tree = True
        first = scene.frame_start
        if self.growth_frames:
            obj.tarvelin.addLevel = True
            obj.keyframe_insert("tarvelin.addLevel", frame=first)
        obj.tarvelin.addLevel = False
        obj.keyframe_insert("tarvelin.addLevel", frame=first + self.growth_frames)
        solid.add_to(obj)
        for o in context.selected_objects:
            o.select_set(False)
        obj.select_set(True)
        context.view_layer.objects.active = obj
        handlers.refresh(obj, scene)
        return {"FINISHED"}


def _tree(context):
    obj = context.active_object
    return obj if obj is not None and obj.type == "MESH" and obj.tarvelin.is_tree else None


class TARVELIN_OT_timeline_export(bpy.types.Operator, ExportHelper):
    """Write the tree's inputs, one execution a frame from the scene's start, as a timeline that `tarvelin play` replays"""

    bl_idname = "object.tarvelin_timeline_export"
    bl_label = "Export Timeline"
    filename_ext = TIMELINE_EXT
    filter_glob: bpy.props.StringProperty(default="*" + TIMELINE_EXT, options={"HIDDEN"})
    last_frame: bpy.props.IntProperty(
        name="Last frame", default=-1,
        description="The timeline's last frame (from the scene's start); -1: the scene's end")

    @classmethod
    def poll(cls, context):
        return _tree(context) is not None

    def execute(self, context):
        scene = context.scene
        last = scene.frame_end if self.last_frame < 0 else self.last_frame
        try:
            timeline.write(self.filepath, timeline.text(_tree(context), scene, last))
        except OSError as e:
            self.report({"ERROR"}, "%s: %s" % (self.filepath, e.strerror or e))
            return {"CANCELLED"}
        frames = max(last - scene.frame_start + 1, 0)
        self.report({"INFO"}, "wrote %s: %d executions, frames %d to %d"
                    % (self.filepath, frames, scene.frame_start, last))
        return {"FINISHED"}


class TARVELIN_OT_timeline_import(bpy.types.Operator, ImportHelper):
    """Keyframe the tree's inputs from a timeline: its k-th execution at the scene's start + k"""

    bl_idname = "object.tarvelin_timeline_import"
    bl_label = "Import Timeline"
    bl_options = {"REGISTER", "UNDO"}
    filename_ext = TIMELINE_EXT
    filter_glob: bpy.props.StringProperty(default="*" + TIMELINE_EXT, options={"HIDDEN"})
    fit_scene: bpy.props.BoolProperty(
        name="Fit the scene's end", default=True,
        description="Set the scene's end to the timeline's last execution")

    @classmethod
    def poll(cls, context):
        return _tree(context) is not None

    def execute(self, context):
        obj, scene = _tree(context), context.scene
        try:
            rows, notes = timeline.keyframes(self.filepath)
        except (tarvelin.TimelineError, timeline.ImportProblem, OSError) as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        timeline.apply_keyframes(obj, scene.frame_start, rows)
        if self.fit_scene and len(rows):
            scene.frame_end = scene.frame_start + len(rows) - 1
        handlers.refresh(obj, scene)
        self.report({"WARNING"} if notes else {"INFO"},
                    "; ".join(["keyframed %d executions" % len(rows)] + notes))
        return {"FINISHED"}


classes = (TARVELIN_OT_tree_add, TARVELIN_OT_timeline_export, TARVELIN_OT_timeline_import)


def register():
    for c in classes:
        bpy.utils.register_class(c)


def unregister():
    for c in reversed(classes):
        bpy.utils.unregister_class(c)
