# What the add-on shows when its library cannot be loaded (missing, or built
# for another platform): the reason, in its preferences and where the Add
# menu's entry would be, so that an artist sees it without a console.
import bpy

_message = ""


def _lines(layout):
    col = layout.column(align=True)
    col.label(text="Tarvelin Tree cannot run here:", icon="ERROR")
    # the package's reason, cut into lines the panel can show
    words, line = _message.split(": ", 1)[-1].split(), ""
    for w in words:
        if len(line) + len(w) > 90:
            col.label(text=line)
            line = ""
        line = (line + " " + w).strip()
    if line:
        col.label(text=line)


class TarvelinTreePreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    def draw(self, context):
        _lines(self.layout)


def _menu(self, context):
    self.layout.label(text="Tarvelin Tree: the library could not be loaded (see the add-on's "
                           "preferences)", icon="ERROR")


def register(message):
    global _message
    _message = message
    bpy.utils.register_class(TarvelinTreePreferences)
    bpy.types.VIEW3D_MT_mesh_add.append(_menu)


def unregister():
    bpy.types.VIEW3D_MT_mesh_add.remove(_menu)
    bpy.utils.unregister_class(TarvelinTreePreferences)
