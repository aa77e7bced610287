# tarvelin's tree node on Blender's timeline: Add > Mesh > Tarvelin Tree makes
# an object whose geometry at frame F is what the node published after one
# execution per frame from the scene's start to F, with the inputs the
# object's keyframes give at each frame (the rules of `tarvelin play`).
#
# The add-on only adapts: the node, its port table and the timeline reader are
# the bundled `tarvelin` package over libtarvelin (the build puts both inside
# this folder). It is not named `tarvelin` itself, so that `import tarvelin`
# in Blender's Python still means that package wherever a user installs it.

bl_info = {
    "name": "Tarvelin Tree",
    "author": "tarvelin developers",
    "version": (0, 1, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Add > Mesh > Tarvelin Tree; Properties > Object > Tarvelin Tree",
    "description": "A branching tree that grows one level per frame on the timeline",
    "category": "Add Mesh",
}

from . import handlers, operators, properties, ui  # noqa: E402

_modules = (properties, operators, ui, handlers)


def register():
    for m in _modules:
        m.register()


def unregister():
    for m in reversed(_modules):
        m.unregister()
