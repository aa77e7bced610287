# The Blender add-on's costs, measured in Blender (not a test: it times):
#   bench/blender/addon-bench [ZIP]
# - the frame update (scene.frame_set to the next frame) at 6, 10 and 13
#   levels while the node regenerates every frame (growDelay 10), split into
#   the node's executions, the mesh written from the list, and the rest (the
#   add-on reading the inputs, Blender evaluating the frame); and again at 6
#   and 10 levels with the tube modifier shown in the viewport, and at frames
#   100, 1,000, 10,000 and 100,000 with all five inputs keyframed;
# - the process's resident memory before the tree and with 13 levels;
# - jumps back of 100 frames at 10 and 13 levels (the node restores the
#   nearest checkpoint at or before the target and replays from there), and
#   the checkpoints' memory, and the process's, with them at 13 levels.
import statistics
import sys
import time

import addon_utils
import bpy

ADDON = "tarvelin_tree"
SLOW_DELAY = 10.0  # above 2 the node keeps regenerating


def rss_mib(field="VmRSS"):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def install(zip_path):
    bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
    if addon_utils.enable(ADDON, default_set=True) is None:
        sys.exit("addon-bench: the add-on did not enable")
    return sys.modules[ADDON + ".replay.run"], sys.modules[ADDON + ".geometry"]


class Split:
    """Times the node's part (Run.to) and the mesh's (geometry.write) inside
    each frame update."""

    def __init__(self, run, geometry):
        self.node = self.mesh = 0.0
        self.executions = self.regenerated = 0
        to, write = run.Run.to, geometry.write
        split = self

        def timed_to(self, rows):
            t = time.perf_counter()
            to(self, rows)
            split.node += time.perf_counter() - t
            split.executions += self.executed
            split.regenerated += self.node.regenerated

        def timed_write(*args):
            t = time.perf_counter()
            write(*args)
            split.mesh += time.perf_counter() - t

        run.Run.to, geometry.write = timed_to, timed_write

    def reset(self):
        self.node = self.mesh = 0.0
        self.executions = self.regenerated = 0


def new_tree(levels):
    scene = bpy.context.scene
    for o in list(scene.objects):
        bpy.data.objects.remove(o)
    scene.frame_start, scene.frame_end = 1, 1000
    scene.frame_set(1)
    bpy.ops.mesh.tarvelin_tree_add(growth_frames=levels)
    obj = bpy.context.active_object
    obj.tarvelin.growDelay = SLOW_DELAY
    return scene, obj


def frame_updates(split, levels, count, tubes=False):
    scene, obj = new_tree(levels)
    obj.modifiers[0].show_viewport = tubes
    for f in range(1, levels + 1):
        scene.frame_set(f)
    walls, nodes, meshes, regenerated = [], [], [], 0
    for f in range(levels + 1, levels + 1 + count):
        split.reset()
        t = time.perf_counter()
        scene.frame_set(f)
        walls.append(time.perf_counter() - t)
        nodes.append(split.node)
        meshes.append(split.mesh)
        regenerated += split.regenerated
        assert split.executions == 1, split.executions
    ms = lambda xs: statistics.median(xs) * 1e3  # noqa: E731
    print("frame update at %2d levels, %8d entries%s: %8.2f ms (node %.2f ms, mesh %.2f ms, "
          "the rest %.2f ms); %d of %d frames regenerated; median of %d"
          % (levels, len(obj.data.vertices), ", tubes shown" if tubes else "", ms(walls),
             ms(nodes), ms(meshes),
             ms(walls) - ms(nodes) - ms(meshes), regenerated, count, count))
    return scene, obj


def late_frames(split, levels, frame):
    """The frame update at a late frame with all five inputs keyframed (the
    inputs of the frames before are kept from the updates before)."""
    scene, obj = new_tree(levels)
    scene.frame_end = 2 * frame
    for name in ("removeLevel", "aperture", "growDelay", "numDiv"):
        for f in (1, 2 * frame):
            obj.keyframe_insert("tarvelin." + name, frame=f)
    scene.frame_set(frame)  # a jump there: one replay
    walls = []
    for f in range(frame + 1, frame + 11):
        split.reset()
        t = time.perf_counter()
        scene.frame_set(f)
        walls.append(time.perf_counter() - t)
    print("frame update at frame %d, %d levels, five inputs keyframed: %.2f ms (node %.2f ms, "
          "mesh %.2f ms); median of 10" % (frame, levels, statistics.median(walls) * 1e3,
                                           split.node * 1e3, split.mesh * 1e3))


def jumps(split, levels):
    scene, obj = new_tree(levels)
    r = sys.modules[ADDON + ".trees"].existing(obj).run
    # onto a checkpoint, 9 frames past one (the most at 10 frames apart) and
    # 39 (the most once 13 levels' checkpoints are thinned to 40 frames apart)
    reached = 1
    for start, target in ((120, 20), (220, 120), (229, 129), (259, 159)):
        for f in range(reached, start + 1):
            scene.frame_set(f)
        split.reset()
        t = time.perf_counter()
        scene.frame_set(target)
        wall = time.perf_counter() - t
        reached = target
        print("jump back from frame %d to %d at %d levels: %.1f ms (%d executions replayed from "
              "execution %d: node %.1f ms, mesh %.1f ms)"
              % (start, target, levels, wall * 1e3, split.executions, r.replayed_from,
                 split.node * 1e3, split.mesh * 1e3))
    lists = {cp.list_id for cp in r.checkpoints.values()}
    print("memory: checkpoints at %d levels after frame 259: %d (every %d frames), %d lists, %.1f MiB"
          % (levels, len(r.checkpoints), r.spacing, len(lists), r.checkpoint_bytes() / 2**20))


def main(zip_path):
    run, geometry = install(zip_path)
    split = Split(run, geometry)
    # first, so that the memory is the tree's alone
    before = rss_mib()
    frame_updates(split, 13, 10)
    print("memory: %.0f MiB resident before the tree, %.0f MiB with the 13-level tree "
          "(peak of the process %.0f MiB)" % (before, rss_mib(), rss_mib("VmHWM")))
    frame_updates(split, 6, 30)
    frame_updates(split, 10, 30)
    frame_updates(split, 6, 30, tubes=True)
    frame_updates(split, 10, 10, tubes=True)
    for frame in (100, 1000, 10_000, 100_000):
        late_frames(split, 10, frame)
    jumps(split, 10)
    jumps(split, 13)
    print("memory: %.0f MiB resident with the 13-level tree and its checkpoints (peak of the "
          "process %.0f MiB)" % (rss_mib(), rss_mib("VmHWM")))


main(sys.argv[sys.argv.index("--") + 1])
