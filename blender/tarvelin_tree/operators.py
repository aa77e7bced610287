# Add > Mesh > Tarvelin Tree, Freeze (a static copy of the frame shown), and a
# tree's timeline out and in (also in File > Export and File > Import).
import math

import bpy
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import library, solid, sync, timeline, trees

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
        first = scene.frame_start
        obj.tarvelin.start_frame = first
        if self.growth_frames:
            obj.tarvelin.addLevel = True
            obj.keyframe_insert("tarvelin.addLevel", frame=first)
        obj.tarvelin.addLevel = False
        obj.keyframe_insert("tarvelin.addLevel", frame=first + self.growth_frames)
        solid.add_to(obj)
        obj.tarvelin.is_tree = True
        for o in context.selected_objects:
            o.select_set(False)
        obj.select_set(True)
        context.view_layer.objects.active = obj
        sync.refresh(obj, scene)
        return {"FINISHED"}


def _tree(context):
    obj = context.active_object
    return obj if trees.is_tree(obj) else None


class TARVELIN_OT_tree_freeze(bpy.types.Operator):
    """Make a static copy of the tree as the frame shows it: a plain mesh of its tubes, with normals and a UV map, for exporting or editing"""

    bl_idname = "object.tarvelin_tree_freeze"
    bl_label = "Freeze"
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        return _tree(context) is not None

    def execute(self, context):
        obj = _tree(context)
        mesh = solid.frozen_mesh(obj, context)
        mesh.name = "%s frame %d" % (obj.name, context.scene.frame_current)
        copy = bpy.data.objects.new(mesh.name, mesh)
        copy.matrix_world = obj.matrix_world
        for collection in obj.users_collection:
            collection.objects.link(copy)
        obj.select_set(False)
        copy.select_set(True)
        context.view_layer.objects.active = copy
        self.report({"INFO"}, "%s: %d vertices, %d faces" % (copy.name, len(mesh.vertices),
                                                              len(mesh.polygons)))
        return {"FINISHED"}


class TARVELIN_OT_timeline_export(bpy.types.Operator, ExportHelper):
    """Write the tree's inputs, one execution a frame from its start frame, as a timeline that `tarvelin play` replays"""

    bl_idname = "object.tarvelin_timeline_export"
    bl_label = "Export Timeline"
    filename_ext = TIMELINE_EXT
    filter_glob: bpy.props.StringProperty(default="*" + TIMELINE_EXT, options={"HIDDEN"})
    last_frame: bpy.props.IntProperty(
        name="Last frame", default=-1,
        description="The timeline's last frame (from the tree's start); -1: the scene's end")

    @classmethod
    def poll(cls, context):
        return _tree(context) is not None

    def execute(self, context):
        obj, scene = _tree(context), context.scene
        last = scene.frame_end if self.last_frame < 0 else self.last_frame
        first = obj.tarvelin.start_frame
        try:
            timeline.write(self.filepath, timeline.text(obj, scene, last,
                                                        context.evaluated_depsgraph_get()))
        except OSError as e:
            self.report({"ERROR"}, "%s: %s" % (self.filepath, e.strerror or e))
            return {"CANCELLED"}
        self.report({"INFO"}, "wrote %s: %d executions, frames %d to %d"
                    % (self.filepath, max(last - first + 1, 0), first, last))
        return {"FINISHED"}


class TARVELIN_OT_timeline_import(bpy.types.Operator, ImportHelper):
    """Keyframe the tree's inputs from a timeline: its k-th execution at the tree's start frame + k"""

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
        except (library.tarvelin.TimelineError, timeline.ImportProblem, OSError) as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        first = obj.tarvelin.start_frame
        timeline.apply_keyframes(obj, first, rows)
        if self.fit_scene and len(rows):
            scene.frame_end = first + len(rows) - 1
        sync.refresh(obj, scene)
        self.report({"WARNING"} if notes else {"INFO"},
                    "; ".join(["keyframed %d executions" % len(rows)] + notes))
        return {"FINISHED"}


def _export_menu(self, context):
    self.layout.operator(TARVELIN_OT_timeline_export.bl_idname,
                         text="Tarvelin Timeline (%s)" % TIMELINE_EXT)


def _import_menu(self, context):
    self.layout.operator(TARVELIN_OT_timeline_import.bl_idname,
                         text="Tarvelin Timeline (%s)" % TIMELINE_EXT)


classes = (TARVELIN_OT_tree_add, TARVELIN_OT_tree_freeze, TARVELIN_OT_timeline_export,
           TARVELIN_OT_timeline_import)


def register():
    for c in classes:
        bpy.utils.register_class(c)
    bpy.types.TOPBAR_MT_file_export.append(_export_menu)
    bpy.types.TOPBAR_MT_file_import.append(_import_menu)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(_import_menu)
    bpy.types.TOPBAR_MT_file_export.remove(_export_menu)
    for c in reversed(classes):
        bpy.utils.unregister_class(c)
