# tarvelin's tree node on Blender's timeline: Add > Mesh > Tarvelin Tree makes
# an object whose geometry at frame F is what the node published after one
# execution per frame from the tree's start frame to F, with the inputs the
# object's keyframes give at each frame (the rules of `tarvelin play`).
#
# The add-on only adapts: the node, its port table and the timeline reader are
# the bundled `tarvelin` package over libtarvelin (the build puts both inside
# this folder). It is not named `tarvelin` itself, so that `import tarvelin`
# in Blender's Python still means that package wherever a user installs it.
#
# Two layers: replay/ needs no Blender (the inputs of each frame, the replay
# from checkpoints); the other modules are Blender's glue. Importing this
# module loads neither the glue nor the library: register() does, and a
# library that cannot be loaded is a message in the interface (the add-on's
# preferences and the Add menu), not an error.

bl_info = {
    "name": "Tarvelin Tree",
    "author": "tarvelin developers",
    "version": (0, 2, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Add > Mesh > Tarvelin Tree; Properties > Object > Tarvelin Tree",
    "description": "A branching tree that grows one level per frame on the timeline",
    "category": "Add Mesh",
}

_registered = []


def register():
    from . import library

    if library.load() is not None:
        from . import unavailable

        print(library.problem)
        _registered.append(unavailable)
        unavailable.register(library.problem)
        return
    from . import handlers, operators, properties, ui

    properties.register(library.INPUT_PORTS)
    _registered.append(properties)
    for m in (operators, ui, handlers):
        m.register()
        _registered.append(m)


def unregister():
    while _registered:
        _registered.pop().unregister()
