# The tree's panel in the object's properties, and the Add > Mesh entry.
import bpy

from . import operators, run, solid
from .node import INPUT_NAMES


class TARVELIN_PT_tree(bpy.types.Panel):
    bl_label = "Tarvelin Tree"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "object"

    @classmethod
    def poll(cls, context):
        obj = context.object
        return obj is not None and obj.type == "MESH" and obj.tarvelin.is_tree

    def draw(self, context):
        obj = context.object
        layout = self.layout
        layout.use_property_split = True
        for name in INPUT_NAMES:
            layout.prop(obj.tarvelin, name)
        mesh = obj.data
        col = layout.column(align=True)
        col.label(text="%d entries, %d segments" % (len(mesh.vertices), len(mesh.edges)))
        r = run.existing(obj)
        if r is not None:
            levels = r.levels()
            col.label(text="levels shown: %s" % ("?" if levels is None else levels))
        mod = obj.modifiers.get(solid.MODIFIER)
        if mod is not None:
            layout.prop(mod, "show_viewport", text="Solid in viewport")
        row = layout.row(align=True)
        row.operator(operators.TARVELIN_OT_timeline_export.bl_idname, icon="EXPORT")
        row.operator(operators.TARVELIN_OT_timeline_import.bl_idname, icon="IMPORT")


def _menu(self, context):
    self.layout.operator(operators.TARVELIN_OT_tree_add.bl_idname, icon="OUTLINER_OB_MESH")


def register():
    bpy.utils.register_class(TARVELIN_PT_tree)
    bpy.types.VIEW3D_MT_mesh_add.append(_menu)


def unregister():
    bpy.types.VIEW3D_MT_mesh_add.remove(_menu)
    bpy.utils.unregister_class(TARVELIN_PT_tree)
