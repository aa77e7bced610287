# The tree's panel in the object's properties, and the Add > Mesh entry.
import bpy

from . import animation, library, operators, solid, trees


class TARVELIN_PT_tree(bpy.types.Panel):
    bl_label = "Tarvelin Tree"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "object"

    @classmethod
    def poll(cls, context):
        return trees.is_tree(context.object)

    def draw(self, context):
        obj = context.object
        layout = self.layout
        layout.use_property_split = True
        layout.prop(obj.tarvelin, "start_frame")
        for name in library.INPUT_NAMES:
            layout.prop(obj.tarvelin, name)
        if animation.nla_in_use(obj):
            col = layout.column(align=True)
            col.label(text="NLA strips are not replayed:", icon="ERROR")
            col.label(text="an input they animate takes the frame shown's value at every frame")
        mesh = obj.data
        col = layout.column(align=True)
        col.label(text="%d entries, %d segments" % (len(mesh.vertices), len(mesh.edges)))
        s = trees.existing(obj)
        if s is not None:
            col.label(text="levels shown: %d" % s.run.levels())
        mod = solid.modifier(obj)
        if mod is not None:
            layout.prop(mod, "show_viewport", text="Solid in viewport")
        layout.operator(operators.TARVELIN_OT_tree_freeze.bl_idname, icon="FREEZE")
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
