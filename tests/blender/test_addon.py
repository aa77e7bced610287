# The Blender add-on, headless in Debian's Blender: installed from the build's
# zip into a user folder of the test's own, it grows a tree keyframed over
# frames 1-13 whose mesh at each frame visited (forward, backward, after a
# jump, in a fresh process after reopening the file) is, bit for bit, what
# `tarvelin play --csv` gives for the timeline the add-on exports up to that
# frame; frames rendered by Cycles in a fresh process, from a later start
# than the tree's, show the tree of those frames; a timeline imported as
# keyframes grows what play gives for it; trees duplicated, applied,
# converted, frozen and exported, driven or in the NLA; and the add-on with a
# library it cannot load.
#
# Run by ctest (label blender) with TARVELIN_PROGRAM, TARVELIN_ADDON_ZIP and
# BLENDER set.
import ast
import importlib.util
import json
import os
import platform
import subprocess
import zipfile

import numpy
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
INSIDE = os.path.join(HERE, "inside.py")
RECORD = os.path.join(HERE, "record.py")
PROGRAM = os.environ["TARVELIN_PROGRAM"]
ZIP = os.environ["TARVELIN_ADDON_ZIP"]
BLENDER = os.environ.get("BLENDER", "blender")
RENDER_FRAME = 13


def _load_platforms():
    """The Python package's table of platforms, from the source tree."""
    path = os.path.join(HERE, "..", "..", "python", "tarvelin", "_platforms.py")
    spec = importlib.util.spec_from_file_location("tarvelin_platforms", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


platforms = _load_platforms()
# the library of this machine, where the add-on's package looks for it
TAG = platforms.tag_of(platform.system(), platform.machine())
LIBRARY = "tarvelin_tree/tarvelin/" + platforms.relative_path(TAG)


def blender(home, *args, script=True, record=None):
    """Blender headless with the user folder `home`: inside.py's command
    `args`, or (script=False) Blender's own arguments `args`, the vertices of
    each frame rendered going to the folder `record`."""
    env = dict(os.environ, BLENDER_USER_SCRIPTS=str(home / "scripts"),
               BLENDER_USER_CONFIG=str(home / "config"))
    if record is not None:
        env["TARVELIN_RECORD"] = str(record)
    cmd = [BLENDER, "-b", "--factory-startup"]
    if script:
        cmd += ["--python-exit-code", "1", "--python", INSIDE, "--"]
    r = subprocess.run(cmd + [str(a) for a in args], env=env, capture_output=True, text=True,
                       timeout=600)
    assert r.returncode == 0, "blender %s failed:\n%s\n%s" % (args, r.stdout[-3000:], r.stderr[-3000:])
    # a handler's exception is printed, not raised: none may be there
    assert "Traceback" not in r.stdout + r.stderr, "blender %s:\n%s\n%s" % (
        args, r.stdout[-3000:], r.stderr[-3000:])
    return r


def result(folder, name="result.json"):
    with open(folder / name) as f:
        return json.load(f)


def played(timeline, folder):
    """The x, y, z of the list `tarvelin play --csv` ends with, as float32."""
    csv = folder / (timeline.stem + ".csv")
    subprocess.run([PROGRAM, "play", str(timeline), "--csv", str(csv)], check=True,
                   capture_output=True)
    rows = csv.read_text().splitlines()[1:]  # after the header x,y,z,w
    a = numpy.array([r.split(",") for r in rows], dtype=numpy.float32).reshape(-1, 4)
    return a[:, :3]


def same_bits(a, b):
    return a.shape == b.shape and numpy.array_equal(a.view(numpy.uint32), b.view(numpy.uint32))


@pytest.fixture(scope="module")
def home(tmp_path_factory):
    """A Blender user folder with the add-on installed from the zip."""
    home = tmp_path_factory.mktemp("blender-home")
    blender(home, "install", ZIP)
    assert (home / "scripts" / "addons" / "tarvelin_tree" / "__init__.py").is_file()
    return home


@pytest.fixture(scope="module")
def grown(home, tmp_path_factory):
    out = tmp_path_factory.mktemp("grown")
    blender(home, "grow", out)
    return out


@pytest.fixture(scope="module")
def expected(grown):
    """Frame: what play gives for the timeline exported up to it."""
    return {f: played(grown / ("frame-%02d.tl" % f), grown) for f in (1, 4, 8, 11, 13)}


def test_zip_holds_the_addon_the_package_and_the_library():
    with zipfile.ZipFile(ZIP) as z:
        names = set(z.namelist())
        source = z.read("tarvelin_tree/__init__.py")
    assert {"tarvelin_tree/tarvelin/__init__.py", LIBRARY} <= names
    (info,) = [ast.literal_eval(n.value) for n in ast.parse(source).body
               if isinstance(n, ast.Assign) and getattr(n.targets[0], "id", "") == "bl_info"]
    assert ".".join(map(str, info["version"])) == os.environ["TARVELIN_VERSION"]
    assert os.path.basename(ZIP).startswith("tarvelin")


def test_exported_timeline_is_one_execution_a_frame(grown):
    lines = [l for l in (grown / "frame-13.tl").read_text().splitlines() if not l.startswith("#")]
    assert len(lines) == 13
    assert lines[0].split() == ["1", "0", "0.5", "1.0", "3"]
    # the eased aperture: single-precision values between the keyframes
    assert len({l.split()[2] for l in lines[5:]}) == 8


def test_inputs_read_for_a_frame_are_what_blender_holds_there(grown):
    # every frame visited: the properties as Blender's animation evaluated
    # them equal the line the add-on exported for that frame
    held = result(grown)["held"]
    lines = [l for l in (grown / "frame-13.tl").read_text().splitlines() if not l.startswith("#")]
    assert sorted(map(int, held)) == list(range(1, 14))
    for f, values in held.items():
        assert [float(x) for x in lines[int(f) - 1].split()] == values, "frame %s" % f


def test_inputs_are_the_ports_as_the_package_describes_them(grown):
    r = result(grown)
    assert r["menu"]  # Add > Mesh > Tarvelin Tree
    assert r["file_menus"] == [True, True]  # File > Import and File > Export: Tarvelin Timeline
    blender_type = {"boolean": "BOOLEAN", "real": "FLOAT", "count": "INT"}
    inputs = [p for p in r["ports"] if p["kind"] != "structure"]
    assert [p["display_name"] for p in inputs] == list(r["properties"])
    assert [p["display_name"] for p in inputs] == [
        "addLevel", "removeLevel", "aperture", "growDelay", "numDiv"]
    for port in inputs:
        prop = r["properties"][port["display_name"]]
        assert prop["type"] == blender_type[port["kind"]]
        assert prop["animatable"]
        # the tooltip says what the input does, in the port table's words
        assert prop["description"] == port["description"]
        assert prop["default"] == pytest.approx(port["default"], rel=1e-7)
        if port["kind"] != "boolean":
            assert prop["soft_min"] == pytest.approx(port["minimum"], rel=1e-7)
            assert prop["soft_max"] == pytest.approx(port["maximum"], rel=1e-7)
    defaults = {p: r["properties"][p]["default"] for p in ("aperture", "growDelay", "numDiv")}
    assert defaults == {"aperture": 0.5, "growDelay": 1.0, "numDiv": 3}
    # aperture shown as an angle (degrees), held in the port's radians
    assert [p for p, d in r["properties"].items() if d["subtype"] == "ANGLE"] == ["aperture"]
    assert r["start_frame"] == 1  # the scene's start when the tree was made


def test_the_panel_shows_the_inputs_the_tree_and_the_timeline_operators(grown):
    drawn = result(grown)["panel"]
    assert [n for kind, n in drawn if kind == "prop"] == [
        "start_frame", "addLevel", "removeLevel", "aperture", "growDelay", "numDiv",
        "show_viewport"]
    labels = [n for kind, n in drawn if kind == "label"]
    assert labels[0].endswith(" segments") and labels[1].startswith("levels shown: ")
    assert len(labels) == 2  # no NLA in use: no note about it
    assert [n for kind, n in drawn if kind == "operator"] == [
        "object.tarvelin_tree_freeze", "object.tarvelin_timeline_export",
        "object.tarvelin_timeline_import"]


def test_level_attribute_counts_each_level_of_the_tree(grown):
    # frame 8: eight levels of three divisions, two entries per segment
    levels = numpy.load(grown / "levels-frame-08.npy")
    assert numpy.bincount(levels).tolist() == [0] + [2 * 3**l for l in range(1, 8)]


def test_solid_form_is_a_tube_a_segment_with_uvs_and_bark(grown):
    s = result(grown)["solid"]
    assert s["segments"] > 1000
    assert s["vertices"] == s["segments"] * 2 * s["sides"]  # two rings a tube
    assert s["faces"] == s["segments"] * (s["sides"] + 2)  # the sides and two caps
    assert s["uv_domain"] == "CORNER"
    assert s["u_range"] == [0.0, 1.0]
    # every side of every tube, the seam's too, spans one side's share of U
    assert s["side_u_spans"] == [round(1 / s["sides"], 5)]
    assert s["materials"] == ["Tarvelin Bark"]


def test_an_input_changed_at_the_frame_shown_regrows_the_tree(grown):
    got = numpy.load(grown / "changed-frame-13.npy")
    assert same_bits(got, played(grown / "changed.tl", grown))
    assert not same_bits(got, played(grown / "frame-13.tl", grown))


def test_a_step_forward_costs_one_execution_and_a_step_back_a_replay(grown):
    r = result(grown)
    every = r["checkpoint_every"]
    previous = reached = 1
    for f, executions in r["costs"]:
        # from the nearest of the node itself (forward, one execution a frame,
        # none for the same frame) and the checkpoints saved on the way, one
        # every `every` frames up to the last frame reached
        nearest = max(c for c in range(0, reached + 1, every) if c <= f)
        expected = f - max(nearest, previous if f >= previous else 0)
        assert executions == expected, (previous, f, executions)
        previous, reached = f, max(reached, f)
    assert any(f < 13 and e < f for f, e in r["costs"][13:])  # some went back from a checkpoint


def test_a_jump_back_or_a_changed_keyframe_replays_from_the_nearest_checkpoint(home, tmp_path):
    blender(home, "jump", tmp_path)
    r = result(tmp_path)
    every, moves = r["checkpoint_every"], r["moves"]
    # grown to frame 60, back to 35: from the checkpoint at 30
    assert moves["back"] == {"executions": 35 - 30, "replayed_from": 30, "frame": 35}
    # aperture changed from frame 25 on, shown at 35: the checkpoints after
    # 24 executions are gone, so from the one at 20
    assert moves["changed"] == {"executions": 35 - 20, "replayed_from": 20, "frame": 35}
    # forward to 60 from the node itself, saving new checkpoints on the way
    assert moves["forward"]["executions"] == 60 - 35 and moves["forward"]["replayed_from"] is None
    assert r["checkpoints"] == list(range(every, 61, every)) and every == 10
    # past the budget, every other one dropped until it holds: 10, 20, ... 70
    # made 20, 40, 60 (3 lists) and then 40 alone
    t = r["thinned"]
    assert t["bytes"] <= t["budget"] and t["spacing"] == 40 and t["checkpoints"] == [40]
    assert moves["thinned"] == {"executions": 45 - 40, "replayed_from": 40, "frame": 45}
    for name in ("back", "changed", "forward", "thinned"):
        assert same_bits(numpy.load(tmp_path / (name + ".npy")),
                         played(tmp_path / (name + ".tl"), tmp_path)), name
    assert not same_bits(numpy.load(tmp_path / "back.npy"), numpy.load(tmp_path / "changed.npy"))


def test_every_visit_equals_play_of_the_timeline_to_that_frame(grown, expected):
    visits = result(grown)["visits"]
    assert [f for _, f in visits] == [1, 4, 8, 11, 13] + [11, 8, 4, 1] + [13] + [4, 8, 11, 13]
    assert len(expected[13]) > 1000  # a tree, not an empty list
    for name, f in visits:
        got = numpy.load(grown / (name + ".npy"))
        assert same_bits(got, expected[f]), "%s: %d vertices, play gives %d" % (
            name, len(got), len(expected[f]))


def test_a_subframe_shows_the_frame_below_at_no_cost(grown, expected):
    s = result(grown)["subframe"]
    assert s == {"executions": 0, "frame": 8.5}
    assert same_bits(numpy.load(grown / "subframe-08.5.npy"), expected[8])


@pytest.fixture(scope="module")
def rendered(home, grown):
    """Frames 11 and 13 rendered by `blender -b FILE -s 11 -e 13 -j 2 -a` in a
    fresh process (a range that starts after the tree's start, as a render
    farm's chunk does), then the file reopened in another."""
    blender(home, "--addons", "tarvelin_tree", grown / "tree.blend", "--python", RECORD, "-o",
            grown / "render-####", "-F", "PNG", "-s", "11", "-e", str(RENDER_FRAME), "-j", "2",
            "-a", script=False, record=grown)
    png = grown / ("render-%04d.png" % RENDER_FRAME)
    assert png.is_file()
    blender(home, "reopen", grown, png)
    return grown


def test_a_render_starting_after_the_trees_start_renders_the_trees_of_its_frames(rendered,
                                                                                 expected):
    for f in (11, 13):
        got = numpy.load(rendered / ("rendered-frame-%02d.npy" % f))
        assert same_bits(got, expected[f]), "frame %d: %d vertices, play gives %d" % (
            f, len(got), len(expected[f]))


def test_reopened_file_gives_the_same_tree_at_every_frame(rendered, expected):
    r = result(rendered, "reopened.json")
    got = numpy.load(rendered / ("opened-frame-%02d.npy" % r["opened"]))
    assert same_bits(got, expected[r["opened"]])
    for name, f in r["visits"]:
        assert same_bits(numpy.load(rendered / (name + ".npy")), expected[f]), name


def test_render_in_a_fresh_process_shows_the_tree(rendered):
    r = result(rendered, "reopened.json")
    assert r["corners_same"]  # a plain sky around it
    assert 0.03 < r["covered"] < 0.8, "the tree covers %.3f of the picture" % r["covered"]
    assert r["tree_warmer"]  # bark, not sky


def test_a_driven_input_takes_the_value_of_the_frame_shown_in_the_viewport_and_the_render(
        home, tmp_path):
    # a driver frame / 20 on aperture, visited at 5 then 12: 0.6, not 0.25
    blender(home, "driven", tmp_path)
    assert result(tmp_path)["aperture"] == pytest.approx(0.6, rel=1e-7)
    lines = [l for l in (tmp_path / "driven.tl").read_text().splitlines() if not l.startswith("#")]
    assert {l.split()[2] for l in lines} == {repr(float(numpy.float32(0.6)))}
    shown = numpy.load(tmp_path / "driven.npy")
    assert same_bits(shown, played(tmp_path / "driven.tl", tmp_path))
    # frame 12 rendered from the command line in a fresh process: the same tree
    blender(home, "--addons", "tarvelin_tree", tmp_path / "driven.blend", "--python", RECORD,
            "-o", tmp_path / "render-####", "-F", "PNG", "-f", "12", script=False,
            record=tmp_path)
    assert same_bits(numpy.load(tmp_path / "rendered-frame-12.npy"), shown)


def test_a_tree_left_in_edit_mode_catches_up_when_it_leaves(home, tmp_path):
    blender(home, "edit", tmp_path)
    assert same_bits(numpy.load(tmp_path / "edited.npy"), played(tmp_path / "edited.tl", tmp_path))


def test_the_trees_start_frame_is_where_the_replay_begins_not_the_scenes(home, tmp_path):
    blender(home, "edit", tmp_path)
    assert same_bits(numpy.load(tmp_path / "scene-start-moved.npy"),
                     numpy.load(tmp_path / "edited.npy"))
    later = tmp_path / "later-start.tl"
    assert len([l for l in later.read_text().splitlines() if not l.startswith("#")]) == 6
    assert same_bits(numpy.load(tmp_path / "later-start.npy"), played(later, tmp_path))
    assert result(tmp_path)["before_start"] == 0
    assert result(tmp_path)["older_start"] == 6  # a file from before: its scene's start


def test_imported_timeline_grows_what_play_gives_and_exports_again(home, tmp_path):
    tl = tmp_path / "in.tl"
    rows = ["start"] + ["1 0 0.75 3 2"] * 7 + ["0 0 0.75 3 2"] * 4 + ["0 1 -0.25 0.9 3"] * 2
    tl.write_text("\n".join(rows) + "\n")
    blender(home, "import", tmp_path, tl)
    r = result(tmp_path)
    assert r["frame_end"] == 13
    assert "none/x.tl: No such file or directory" in r["unwritten"]
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith(".")) == []
    assert same_bits(numpy.load(tmp_path / "imported.npy"), played(tl, tmp_path))
    assert same_bits(played(tmp_path / "reexported.tl", tmp_path), played(tl, tmp_path))


@pytest.mark.parametrize("text, message", [
    ("1 0 0.5 1 3\nstop\n", "in.tl:2: a stop hook has no place"),
    ("1 0 0.5 1\n", "in.tl:1:"),
    ("1 0 nan 1 3\n", "in.tl:1: aperture nan: a keyframe holds finite numbers only"),
])
def test_import_refuses_what_a_keyframe_cannot_hold(home, tmp_path, text, message):
    tl = tmp_path / "in.tl"
    tl.write_text(text)
    blender(home, "import", tmp_path, tl)
    assert message in result(tmp_path)["error"]


@pytest.fixture(scope="module")
def objects(home, tmp_path_factory):
    out = tmp_path_factory.mktemp("objects")
    blender(home, "objects", out)
    return out


def test_a_linked_duplicate_with_its_own_keyframes_shows_its_own_tree(objects):
    assert not result(objects)["duplicate"]["shared"]
    for name in ("original", "duplicate"):
        assert same_bits(numpy.load(objects / (name + ".npy")),
                         played(objects / (name + ".tl"), objects)), name
    # nine levels against four
    assert len(numpy.load(objects / "original.npy")) > 10 * len(numpy.load(objects / "duplicate.npy"))


@pytest.mark.parametrize("how", ["apply", "convert"])
def test_applied_or_converted_a_tree_is_a_plain_mesh_the_addon_leaves(objects, how):
    r = result(objects)[how]
    assert r["made"]["faces"] > 1000 and r["made"]["tree"] in (True, False)
    assert r["after"] == dict(r["made"], tree=False)  # two frame changes later, untouched


def test_a_tree_whose_solid_group_was_renamed_on_appending_is_still_a_tree(objects):
    r = result(objects)["renamed_group"]
    assert r["tree"] and r["edges"] == 9840  # grown on to nine levels


def test_freeze_makes_a_static_copy_with_a_uv_map(objects):
    f = result(objects)["freeze"]
    copy, segments = f["copy"], f["tree"]["edges"]
    # a tube a segment: 6 sides and two caps, two rings of 6
    assert segments == 9840  # nine levels of three
    assert copy["faces"] == segments * (6 + 2) and copy["vertices"] == segments * 12
    assert copy["uv_maps"] == ["UVMap"] and not copy["tree"]
    assert f["materials"] == ["Tarvelin Bark"]
    assert f["tree"]["tree"] and f["tree"]["faces"] == 0  # the tree itself stays a tree
    assert f["copy_later"] == copy  # another frame changes nothing in it


def glb_meshes(path):
    """Each triangle primitive of a GLB: its attributes' names and counts."""
    data = path.read_bytes()
    assert data[:4] == b"glTF"
    length = int.from_bytes(data[12:16], "little")
    gltf = json.loads(data[20:20 + length])
    out = []
    for mesh in gltf["meshes"]:
        for p in mesh["primitives"]:
            if p.get("mode", 4) == 4:
                out.append({name: gltf["accessors"][i]["count"]
                            for name, i in p["attributes"].items()})
    return out


def obj_counts(text):
    kinds = [line.split(" ", 1)[0] for line in text.splitlines()]
    return {k: kinds.count(k) for k in ("v", "vt", "vn", "f")}


def test_exports_with_their_defaults_hold_the_frozen_tubes_with_normals_and_uvs(objects):
    faces = result(objects)["freeze"]["copy"]["faces"]
    vertices = result(objects)["freeze"]["copy"]["vertices"]
    (glb,) = glb_meshes(objects / "scene.glb")  # the tree's lines are no triangles
    assert {"POSITION", "NORMAL", "TEXCOORD_0"} <= set(glb) and glb["POSITION"] >= vertices
    obj = obj_counts((objects / "scene.obj").read_text())
    assert obj["f"] >= faces and obj["vt"] > 0 and obj["vn"] > 0
    # FBX, read by assimp and written again as OBJ text
    fbx_obj = objects / "fbx.obj"
    subprocess.run(["assimp", "export", str(objects / "scene.fbx"), str(fbx_obj)], check=True,
                   capture_output=True)
    fbx = obj_counts(fbx_obj.read_text())
    assert fbx["f"] >= faces and fbx["vt"] > 0 and fbx["vn"] > 0


def test_an_action_in_the_nla_is_said_in_the_panel_and_read_as_at_the_frame_shown(objects):
    n = result(objects)["nla"]
    labels = [t for kind, t in n["panel"] if kind == "label"]
    assert any(t.startswith("NLA strips are not replayed") for t in labels)
    assert not n["addLevel"]  # frame 12 of the strip
    assert same_bits(numpy.load(objects / "nla.npy"), played(objects / "nla.tl", objects))


def _zlib():
    import ctypes.util

    name = ctypes.util.find_library("z")
    found = [os.path.join(d, name) for d in ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
                                               "/lib", "/usr/lib") if name]
    return next(p for p in found if os.path.isfile(p))


def _carried_but_here():
    with zipfile.ZipFile(ZIP) as z:
        names = z.namelist()
    return [t for t in platforms.PLATFORMS if t != TAG
            and "tarvelin_tree/tarvelin/" + platforms.relative_path(t) in names]


@pytest.mark.parametrize("library, reason", [
    (lambda: b"a library of another platform", ("invalid ELF header", "file too short")),
    # a real library, not ours: none of our functions
    (lambda: open(_zlib(), "rb").read(), ("undefined symbol", "is not libtarvelin")),
    # a zip without this machine's library (as on macOS): this machine and the
    # platforms it carries named
    (None, lambda: ("no libtarvelin for %s" % platforms.PLATFORMS[TAG].name,
                    "it carries the library for %s" % platforms.names(_carried_but_here()))),
], ids=["another platform", "another library", "none for this platform"])
def test_a_library_that_cannot_load_is_a_message_not_an_error(tmp_path, library, reason):
    broken = tmp_path / "broken.zip"
    with zipfile.ZipFile(ZIP) as z, zipfile.ZipFile(broken, "w") as out:
        for item in z.infolist():
            data = z.read(item)
            if item.filename == LIBRARY:
                if library is None:
                    continue
                data = library()
            out.writestr(item, data)
    home = tmp_path / "home"
    blender(home, "install", broken)  # enabled, and no traceback (the harness checks)
    blender(home, "unavailable", tmp_path)
    r = result(tmp_path)
    said = " ".join(t for kind, t in r["preferences"] if kind == "label")
    assert said.startswith("Tarvelin Tree cannot run here:") and "libtarvelin" in said
    if callable(reason):
        assert all(words in said for words in reason()), said
    else:
        assert any(words in said for words in reason), said
    assert [kind for kind, _ in r["menu"]] == ["label"] and not r["operator"]
