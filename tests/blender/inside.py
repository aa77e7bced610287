# Runs inside Blender for test_addon.py and scripts/docs-pictures:
#   blender -b --factory-startup --python inside.py -- COMMAND ARGS...
# install ZIP          installs the add-on from the build's zip and enables it
# grow OUT             a tree keyframed over frames 1-13 (TIMELINE_FRAMES), its
#                      mesh at each frame visited forward, backward and forward
#                      again, the timelines it exports, the file OUT/tree.blend
# reopen OUT           that file opened: the mesh at each frame, a render's pixels
# import OUT TIMELINE  a new tree keyframed from a timeline, its mesh at the end
# driven OUT           a tree whose aperture a driver sets, its mesh at frame 12
#                      after frame 5, the file OUT/driven.blend to render
# edit OUT             a tree left in edit mode while the frame moves, then left;
#                      the scene's start moved after it, then the tree's, a frame
#                      before the tree's start
# jump OUT            a tree grown to JUMP_FROM, a jump back and a keyframe
#                      changed at an earlier frame: the executions each took,
#                      the meshes and their timelines
# objects OUT         trees as objects: a linked duplicate with keyframes of its
#                      own, the modifier applied, converted to a mesh, frozen and
#                      exported (glTF, FBX, OBJ with their defaults), and an
#                      action pushed into the NLA
# unavailable OUT      the add-on enabled with a library it cannot load: what
#                      its preferences and the Add menu show
# picture OUT.png SIZE SAMPLES   the test's tree at RENDER_FRAME rendered for the README
# Results go to OUT as .npy arrays and result.json (reopen: reopened.json).
import json
import math
import os
import sys

import addon_utils
import bpy
import mathutils
import numpy

ADDON = "tarvelin_tree"
LAST = 13
CHECKED = (1, 4, 8, 11, 13)
RENDER_FRAME = 13
SAVED_FRAME = 1
JUMP_FROM, JUMP_TO, CHANGED_AT = 60, 35, 25
BACKGROUND = (0.5, 0.56, 0.66)


def fail(message):
    print("inside.py: " + message, file=sys.stderr)
    sys.exit(1)


def enable():
    if addon_utils.enable(ADDON, default_set=True) is None:
        fail("the add-on %s did not enable" % ADDON)


def vertices(obj):
    co = numpy.empty(len(obj.data.vertices) * 3, dtype=numpy.float32)
    obj.data.vertices.foreach_get("co", co)
    return co.reshape(-1, 3)


def state(obj):
    """What the add-on keeps for a tree object: its run, its inputs."""
    return sys.modules[ADDON + ".trees"].existing(obj)


def tree():
    found = [o for o in bpy.context.scene.objects if o.type == "MESH" and o.tarvelin.is_tree]
    if len(found) != 1:
        fail("%d tree objects in the scene, not one" % len(found))
    return found[0]


def new_tree(frame_end=None):
    """An empty scene from frame 1 (to frame_end when given) with one new
    tree, made as the Add menu makes it: the scene and the tree."""
    scene = bpy.context.scene
    for o in list(scene.objects):
        bpy.data.objects.remove(o)
    scene.frame_start = 1
    if frame_end is not None:
        scene.frame_end = frame_end
    scene.frame_set(1)
    bpy.ops.mesh.tarvelin_tree_add()
    return scene, bpy.context.active_object


def held_inputs(obj):
    """The five inputs as Blender evaluated them into the properties now."""
    s = obj.tarvelin
    return [float(bool(s.addLevel)), float(bool(s.removeLevel)), float(s.aperture),
            float(s.growDelay), float(s.numDiv)]


def solid(obj):
    """The tubes the solid modifier makes of the mesh now, shown for a moment
    in the viewport to be evaluated here."""
    mod = obj.modifiers["Tarvelin Solid"]
    mod.show_viewport = True
    ev = obj.evaluated_get(bpy.context.evaluated_depsgraph_get()).data
    uv = ev.attributes.get("UVMap")
    out = {"segments": len(obj.data.edges), "vertices": len(ev.vertices),
           "faces": len(ev.polygons), "sides": mod[mod.node_group.inputs["Sides"].identifier],
           "uv_domain": uv.domain if uv else None,
           "materials": [m.name for m in ev.materials]}
    if uv:
        u = numpy.empty(len(uv.data) * 3, dtype=numpy.float32)
        uv.data.foreach_get("vector", u)
        u = u.reshape(-1, 3)[:, 0]
        out["u_range"] = [float(u.min()), float(u.max())]
        # how far U runs across each side of a tube (its four corners)
        sizes = numpy.empty(len(ev.polygons), dtype=numpy.int32)
        ev.polygons.foreach_get("loop_total", sizes)
        starts = numpy.empty(len(ev.polygons), dtype=numpy.int32)
        ev.polygons.foreach_get("loop_start", starts)
        quads = starts[sizes == 4][:, None] + numpy.arange(4)
        spans = u[quads].max(axis=1) - u[quads].min(axis=1)
        out["side_u_spans"] = sorted({round(float(x), 5) for x in spans})
    mod.show_viewport = False
    return out


class Layout:
    """Records what a panel draws."""

    def __init__(self, drawn):
        self.drawn = drawn
        self.use_property_split = False

    def column(self, **_):
        return self

    row = column

    def prop(self, data, name, **_):
        self.drawn.append(["prop", name])

    def label(self, text="", **_):
        self.drawn.append(["label", text])

    def operator(self, idname, **_):
        self.drawn.append(["operator", idname])


def panel(obj):
    """What the tree's panel draws for it."""
    drawn = []
    cls = sys.modules[ADDON + ".ui"].TARVELIN_PT_tree
    bpy.context.view_layer.objects.active = obj
    ctx = bpy.context.copy()
    ctx["object"] = obj

    class Panel:
        layout = Layout(drawn)

    with bpy.context.temp_override(**ctx):
        assert cls.poll(bpy.context)
        cls.draw(Panel(), bpy.context)
    return drawn


def properties(obj):
    """The five input properties as Blender declares them, by name."""
    out = {}
    for p in obj.tarvelin.bl_rna.properties:
        if p.identifier in ("rna_type", "name", "is_tree", "start_frame"):
            continue
        out[p.identifier] = {"type": p.type, "default": p.default, "subtype": p.subtype,
                             "description": p.description,
                             "soft_min": getattr(p, "soft_min", None),
                             "soft_max": getattr(p, "soft_max", None),
                             "animatable": p.is_animatable}
    return out


def ports():
    return sys.modules[ADDON + ".library"].tarvelin.ports()


def keyframe(obj):
    """addLevel on for frames 1-8, off 9-10, removeLevel on at 11, addLevel on
    again 12-13; aperture eased from 0.5 at frame 6 to 0.8 at 13 (Bezier, so
    frames between hold values no keyframe names)."""
    s = obj.tarvelin
    for f in range(1, LAST + 1):
        s.addLevel = f <= 8 or f >= 12
        s.removeLevel = f == 11
        obj.keyframe_insert("tarvelin.addLevel", frame=f)
        obj.keyframe_insert("tarvelin.removeLevel", frame=f)
    s.aperture = 0.5
    obj.keyframe_insert("tarvelin.aperture", frame=6)
    s.aperture = 0.8
    obj.keyframe_insert("tarvelin.aperture", frame=13)


def stage(scene, obj, size, samples):
    """A camera that frames the tree at RENDER_FRAME, a sun, a plain sky, and
    Cycles on the CPU."""
    scene.frame_set(RENDER_FRAME)
    co = vertices(obj)
    m = numpy.array(obj.matrix_world)
    world = co @ m[:3, :3].T + m[:3, 3]
    lo, hi = world.min(0), world.max(0)
    centre = mathutils.Vector(((lo + hi) / 2).tolist())
    radius = float(numpy.linalg.norm(hi - lo)) / 2
    cam = bpy.data.objects.new("Camera", bpy.data.cameras.new("Camera"))
    scene.collection.objects.link(cam)
    scene.camera = cam
    cam.location = centre + mathutils.Vector((0.9, -2.4, 0.5)).normalized() * radius * 2.1
    cam.rotation_euler = (centre - cam.location).to_track_quat("-Z", "Y").to_euler()
    sun = bpy.data.objects.new("Sun", bpy.data.lights.new("Sun", "SUN"))
    scene.collection.objects.link(sun)
    sun.rotation_euler = (0.8, 0.2, 0.7)
    sun.data.energy = 4.0
    scene.world = bpy.data.worlds.new("Sky")
    scene.world.use_nodes = True
    scene.world.node_tree.nodes["Background"].inputs["Color"].default_value = BACKGROUND + (1.0,)
    r = scene.render
    r.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = samples
    scene.cycles.use_denoising = False  # Debian's build has no denoiser
    r.resolution_x = r.resolution_y = size
    r.resolution_percentage = 100
    r.image_settings.file_format = "PNG"


def grow(out):
    scene, obj = new_tree(frame_end=LAST)
    keyframe(obj)
    held, visits = {}, []
    # forward, backward, a jump back, forward again
    order = list(range(1, LAST + 1)) + list(range(LAST - 1, 0, -1)) + [LAST, 2] + \
        list(range(3, LAST + 1))
    node = state(obj).run.node
    scene.frame_set(1)
    costs = []  # executions each visit took
    for k, f in enumerate(order):
        before = node.executions
        scene.frame_set(f)
        costs.append([f, node.executions - before])
        held.setdefault(str(f), held_inputs(obj))
        if f in CHECKED:
            name = "visit-%02d-frame-%02d" % (k, f)
            numpy.save(os.path.join(out, name + ".npy"), vertices(obj))
            visits.append([name, f])
            level = obj.data.attributes["level"]
            levels = numpy.empty(len(level.data), dtype=numpy.int32)
            level.data.foreach_get("value", levels)
            numpy.save(os.path.join(out, "levels-frame-%02d.npy" % f), levels)
    # a subframe (motion blur's) shows the frame below it, at no cost
    scene.frame_set(8)
    before = node.executions
    scene.frame_set(8, subframe=0.5)
    subframe = {"executions": node.executions - before,
                "frame": scene.frame_current + scene.frame_subframe}
    numpy.save(os.path.join(out, "subframe-08.5.npy"), vertices(obj))
    scene.frame_set(LAST)
    for f in CHECKED:
        bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, "frame-%02d.tl" % f),
                                                last_frame=f)
    # an input changed at the frame shown (numDiv, for every frame: it has no
    # keyframe): the tree follows at once, through Blender's update
    obj.tarvelin.numDiv = 2
    bpy.context.view_layer.update()
    numpy.save(os.path.join(out, "changed-frame-%02d.npy" % LAST), vertices(obj))
    bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, "changed.tl"),
                                            last_frame=LAST)
    obj.tarvelin.numDiv = 3
    bpy.context.view_layer.update()
    solid_form = solid(obj)
    stage(scene, obj, 160, 4)
    # saved at the first frame, whose list is empty: a render of RENDER_FRAME
    # shows a tree only if the add-on grows it in the rendering process
    scene.frame_set(SAVED_FRAME)
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(out, "tree.blend"))
    write(out, visits=visits, held=held, costs=costs, subframe=subframe,
          start_frame=obj.tarvelin.start_frame,
          file_menus=[ours(bpy.types.TOPBAR_MT_file_import), ours(bpy.types.TOPBAR_MT_file_export)],
          checkpoint_every=sys.modules[ADDON + ".replay.run"].CHECKPOINT_EVERY,
          properties=properties(obj), ports=ports(),
          panel=panel(obj),
          solid=solid_form,
          menu=ours(bpy.types.VIEW3D_MT_mesh_add))


def ours(menu):
    """Whether the add-on draws an entry in the menu."""
    return any(getattr(f, "__module__", "").startswith(ADDON) for f in menu._dyn_ui_initialize())


def pixels(path):
    img = bpy.data.images.load(path)
    px = numpy.array(img.pixels[:], dtype=numpy.float32).reshape(img.size[1], img.size[0], 4)
    bpy.data.images.remove(img)
    return px


def reopen(out, render):
    enable()
    bpy.ops.wm.open_mainfile(filepath=os.path.join(out, "tree.blend"))
    obj = tree()
    numpy.save(os.path.join(out, "opened-frame-%02d.npy" % SAVED_FRAME), vertices(obj))
    visits = []
    for k, f in enumerate((8, 1, 13, 4, 11)):
        bpy.context.scene.frame_set(f)
        name = "reopened-%02d-frame-%02d" % (k, f)
        numpy.save(os.path.join(out, name + ".npy"), vertices(obj))
        visits.append([name, f])
    px = pixels(render)[:, :, :3]
    # the sky renders as BACKGROUND through the view transform; take the
    # corner's colour as the sky's and count what differs from it
    sky = px[0, 0]
    differs = numpy.abs(px - sky).max(axis=2) > 0.08
    tree_px = px[differs]
    write(out, "reopened.json", visits=visits, opened=SAVED_FRAME, covered=float(differs.mean()),
          corners_same=bool(numpy.abs(px[-1, -1] - sky).max() < 0.02),
          tree_warmer=bool(len(tree_px) and tree_px[:, 0].mean() > tree_px[:, 2].mean()))


def import_(out, path):
    enable()
    scene, obj = new_tree()
    try:
        bpy.ops.object.tarvelin_timeline_import(filepath=path)
    except RuntimeError as e:  # the operator's ERROR report
        write(out, error=str(e))
        return
    scene.frame_set(scene.frame_end)
    numpy.save(os.path.join(out, "imported.npy"), vertices(obj))
    bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, "reexported.tl"))
    try:  # into a folder that is not there
        bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, "none", "x.tl"))
        unwritten = "no error"
    except RuntimeError as e:
        unwritten = str(e)
    write(out, frame_end=scene.frame_end, unwritten=unwritten)


def driven(out):
    """A tree whose aperture a driver sets (frame / 20), visited at frame 5
    and then 12; saved (at frame 1, with a camera) for a render of frame 12
    from the command line."""
    enable()
    scene, obj = new_tree()
    fc = obj.driver_add("tarvelin.aperture")
    fc.driver.type = "SCRIPTED"
    fc.driver.expression = "frame / 20"
    for f in (5, 12):
        scene.frame_set(f)
    numpy.save(os.path.join(out, "driven.npy"), vertices(obj))
    bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, "driven.tl"), last_frame=12)
    aperture = obj.tarvelin.aperture
    stage(scene, obj, 16, 1)
    scene.frame_set(1)
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(out, "driven.blend"))
    write(out, aperture=aperture)


def edit(out):
    """A tree in edit mode from frame 5 while the scene goes to frame 9."""
    enable()
    scene, obj = new_tree()
    scene.frame_set(5)
    bpy.ops.object.mode_set(mode="EDIT")
    scene.frame_set(9)
    bpy.ops.object.mode_set(mode="OBJECT")
    numpy.save(os.path.join(out, "edited.npy"), vertices(obj))
    bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, "edited.tl"), last_frame=9)
    # the scene's start moved (as `blender -s 4` moves it): the tree stays
    scene.frame_start = 4
    bpy.context.view_layer.update()
    numpy.save(os.path.join(out, "scene-start-moved.npy"), vertices(obj))
    # the tree's own start moved: the replay of frames 4 to 9
    obj.tarvelin.start_frame = 4
    bpy.context.view_layer.update()
    numpy.save(os.path.join(out, "later-start.npy"), vertices(obj))
    bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, "later-start.tl"),
                                            last_frame=9)
    scene.frame_set(3)  # before the tree's start: no execution, an empty list
    before_start = len(obj.data.vertices)
    # a file saved before trees had a start frame: the tree's start is its
    # scene's start when the file is opened
    obj.tarvelin.property_unset("start_frame")
    scene.frame_start = 6
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(out, "older.blend"))
    bpy.ops.wm.open_mainfile(filepath=os.path.join(out, "older.blend"))
    write(out, before_start=before_start, older_start=tree().tarvelin.start_frame)


def shape(obj):
    mesh = obj.data
    return {"vertices": len(mesh.vertices), "edges": len(mesh.edges), "faces": len(mesh.polygons),
            "tree": bool(obj.tarvelin.is_tree), "uv_maps": [u.name for u in mesh.uv_layers]}


def objects(out):
    """Trees as objects an artist duplicates, applies, converts, freezes,
    exports and animates through the NLA."""
    enable()
    result = {}
    # Alt+D: the duplicate shares the mesh; its own action keeps addLevel on
    # for four frames only
    scene, a = new_tree(frame_end=20)
    bpy.ops.object.duplicate_move_linked()
    b = bpy.context.active_object
    b.animation_data.action = a.animation_data.action.copy()
    b.tarvelin.addLevel = False
    b.keyframe_insert("tarvelin.addLevel", frame=5)
    scene.frame_set(9)
    for name, obj in (("original", a), ("duplicate", b)):
        numpy.save(os.path.join(out, name + ".npy"), vertices(obj))
        bpy.context.view_layer.objects.active = obj
        bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, name + ".tl"),
                                                last_frame=9)
    result["duplicate"] = {"shared": a.data == b.data}

    # the solid modifier applied, and Object > Convert > Mesh, at frame 9,
    # the tubes shown in the viewport (Blender applies what the viewport shows)
    for how in ("apply", "convert"):
        scene, obj = new_tree(frame_end=20)
        scene.frame_set(9)
        obj.modifiers["Tarvelin Solid"].show_viewport = True
        if how == "apply":
            bpy.ops.object.modifier_apply(modifier="Tarvelin Solid")
        else:
            bpy.ops.object.convert(target="MESH")
        made = shape(obj)
        scene.frame_set(10)
        scene.frame_set(3)
        result[how] = {"made": made, "after": shape(obj)}

    # Freeze at frame 9, then the scene exported with each exporter's defaults
    scene, obj = new_tree(frame_end=20)
    scene.frame_set(9)
    bpy.ops.object.tarvelin_tree_freeze()
    frozen = bpy.context.active_object
    result["freeze"] = {"copy": shape(frozen), "tree": shape(obj), "name": frozen.name,
                        "materials": [m.name for m in frozen.data.materials]}
    bpy.ops.export_scene.gltf(filepath=os.path.join(out, "scene.glb"))
    bpy.ops.export_scene.fbx(filepath=os.path.join(out, "scene.fbx"))
    bpy.ops.wm.obj_export(filepath=os.path.join(out, "scene.obj"))
    scene.frame_set(12)
    result["freeze"]["copy_later"] = shape(frozen)

    # the solid's group renamed, as appending a tree from another file does
    scene, obj = new_tree(frame_end=20)
    scene.frame_set(5)
    obj.modifiers["Tarvelin Solid"].node_group.name = "Tarvelin Solid.001"
    scene.frame_set(9)
    result["renamed_group"] = shape(obj)

    # the action pushed into an NLA strip
    scene, obj = new_tree(frame_end=20)
    ad = obj.animation_data
    track = ad.nla_tracks.new()
    track.strips.new("grow", 1, ad.action)
    ad.action = None
    scene.frame_set(6)
    scene.frame_set(12)
    numpy.save(os.path.join(out, "nla.npy"), vertices(obj))
    bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, "nla.tl"), last_frame=12)
    result["nla"] = {"panel": panel(obj), "addLevel": bool(obj.tarvelin.addLevel)}
    write(out, **result)


def unavailable(out):
    """The add-on enabled with a library it cannot load."""
    enable()
    drawn = []
    prefs = bpy.context.preferences.addons[ADDON].preferences

    class Panel:
        layout = Layout(drawn)

    type(prefs).draw(Panel(), bpy.context)
    menu = []

    class Menu:
        layout = Layout(menu)

    for f in bpy.types.VIEW3D_MT_mesh_add._dyn_ui_initialize():
        if getattr(f, "__module__", "").startswith(ADDON):
            f(Menu(), bpy.context)
    write(out, preferences=drawn, menu=menu, operator=hasattr(bpy.types, "MESH_OT_tarvelin_tree_add"))


def picture(path, size, samples):
    enable()
    scene, obj = new_tree(frame_end=LAST)
    keyframe(obj)  # the test's tree
    stage(scene, obj, size, samples)
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)


def jump(out):
    """A tree that regenerates at every frame (growDelay 10) grown frame by
    frame to JUMP_FROM, then a jump back to JUMP_TO, then aperture changed
    from CHANGED_AT on (a constant keyframe) while JUMP_TO is shown, then a
    jump forward to JUMP_FROM: the executions of each move and its mesh."""
    scene, obj = new_tree(frame_end=JUMP_FROM)
    obj.tarvelin.growDelay = 10.0
    obj.tarvelin.aperture = 0.5
    obj.keyframe_insert("tarvelin.aperture", frame=1)
    run = sys.modules[ADDON + ".replay.run"]
    node = state(obj).run.node
    for f in range(1, JUMP_FROM + 1):
        scene.frame_set(f)
    moves = {}

    def move(name, change):
        before = node.executions
        change()
        moves[name] = {"executions": node.executions - before,
                       "replayed_from": state(obj).run.replayed_from,
                       "frame": scene.frame_current}
        numpy.save(os.path.join(out, name + ".npy"), vertices(obj))
        bpy.ops.object.tarvelin_timeline_export(filepath=os.path.join(out, name + ".tl"),
                                                last_frame=scene.frame_current)

    def change_aperture():
        obj.tarvelin.aperture = 0.7
        obj.keyframe_insert("tarvelin.aperture", frame=CHANGED_AT)
        for k in obj.animation_data.action.fcurves.find("tarvelin.aperture").keyframe_points:
            k.interpolation = "CONSTANT"
        bpy.context.view_layer.update()
        scene.frame_set(JUMP_TO)

    move("back", lambda: scene.frame_set(JUMP_TO))
    move("changed", change_aperture)
    move("forward", lambda: scene.frame_set(JUMP_FROM))
    kept = sorted(state(obj).run.checkpoints)
    # a budget of 2.5 checkpoints (each its own list: the tree regenerates at
    # every frame), met from the next checkpoint on by thinning them out
    r = state(obj).run
    budget = r.budget = int(2.5 * r.checkpoints[10].bytes)
    scene.frame_end = JUMP_FROM + 10
    scene.frame_set(JUMP_FROM + 10)
    thinned = {"budget": budget, "bytes": r.checkpoint_bytes(), "spacing": r.spacing,
               "checkpoints": sorted(r.checkpoints)}
    move("thinned", lambda: scene.frame_set(JUMP_TO + 10))
    write(out, moves=moves, checkpoint_every=run.CHECKPOINT_EVERY, checkpoints=kept,
          thinned=thinned)


def write(out, name="result.json", **result):
    with open(os.path.join(out, name), "w") as f:
        json.dump(result, f)


def main(argv):
    command, args = argv[0], argv[1:]
    if command == "install":
        bpy.ops.preferences.addon_install(filepath=args[0], overwrite=True)
        enable()
    elif command == "grow":
        enable()
        grow(args[0])
    elif command == "reopen":
        reopen(args[0], args[1])
    elif command == "import":
        import_(args[0], args[1])
    elif command == "driven":
        driven(args[0])
    elif command == "edit":
        edit(args[0])
    elif command == "objects":
        objects(args[0])
    elif command == "unavailable":
        unavailable(args[0])
    elif command == "jump":
        enable()
        jump(args[0])
    elif command == "picture":
        picture(args[0], int(args[1]), int(args[2]))
    else:
        fail("no command %r" % command)


main(sys.argv[sys.argv.index("--") + 1:])
