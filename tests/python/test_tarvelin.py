"""The Python package against the program: run with the package on the path
and TARVELIN_TIMELINES set, TARVELIN_EXE where the build has the program and
TARVELIN_WRITE_TIMELINES where it has the timeline writer (ctest sets them,
conftest.py finds them in a build)."""

import ctypes
import glob
import os
import platform
import shutil
import subprocess
import sys

import numpy
import pytest

import tarvelin
from tarvelin import _platforms

EXE = os.environ.get("TARVELIN_EXE")
needs_program = pytest.mark.skipif(EXE is None, reason="a build of the library without the program")
TIMELINES = os.environ["TARVELIN_TIMELINES"]
WRITER = os.environ.get("TARVELIN_WRITE_TIMELINES")
GROW = "1 0 0.5 1 3\n"


def reference_trace(path):
    """The program's trace of a timeline file; in a build without the
    program, the package's own play of the file, which
    test_traces_equal_the_programs holds to the program's where both are."""
    if EXE is None:
        return played_trace(path)
    out = subprocess.run(
        [EXE, "play", path, "--node", "core", "--trace", "-"],
        check=True, capture_output=True, text=True,
    ).stdout
    return out.splitlines()


def played_trace(source):
    return [tarvelin.trace_line(n, entries) for n, entries in enumerate(tarvelin.play(source), 1)]


@pytest.fixture(scope="module")
def timelines(tmp_path_factory):
    """The worked timelines and the engines' seeded random ones, as files."""
    if WRITER is None:
        pytest.skip("no tarvelin-write-timelines built: the random timelines cannot be written")
    folder = tmp_path_factory.mktemp("random")
    subprocess.run([WRITER, str(folder), "20", "0x5eed0e4e"], check=True)
    shipped = [f for d in TIMELINES.split(os.pathsep) for f in sorted(glob.glob(os.path.join(d, "*.tl")))]
    files = shipped + sorted(glob.glob(str(folder / "*.tl")))
    assert len(files) > 20
    return files


@needs_program
def test_traces_equal_the_programs(timelines):
    lines = 0
    for path in timelines:
        want = reference_trace(path)
        assert played_trace(path) == want, path
        lines += len(want)
    assert lines > 500


def test_text_bytes_and_path_play_alike(timelines):
    path = timelines[0]
    with open(path, "rb") as f:
        data = f.read()
    want = reference_trace(path)
    assert played_trace(data) == want
    assert played_trace(data.decode()) == want
    import pathlib
    assert played_trace(pathlib.Path(path)) == want


def test_a_node_by_hand_publishes_as_a_timeline_does():
    node = tarvelin.Node()
    assert node.inputs == {"addLevel": False, "removeLevel": False, "aperture": 0.5,
                           "growDelay": 1.0, "numDiv": 3}
    ports = tarvelin.ports()
    assert [p["display_name"] for p in ports][:5] == list(node.inputs)
    assert [p["default"] for p in ports][:5] == [0, 0, 0.5, 1, 3]
    assert (ports[4]["minimum"], ports[4]["maximum"], ports[4]["step"]) == (0, 3, 1)
    assert [p["kind"] for p in ports] == ["boolean"] * 2 + ["real"] * 2 + ["count", "structure"]
    # each port says what it does, in its own words (a tooltip's text)
    assert len({p["description"] for p in ports}) == len(ports)
    assert all(isinstance(p["description"], str) and len(p["description"]) > 20 for p in ports)
    node.start()
    node.addLevel = True
    by_hand = []
    for _ in range(6):
        node.execute()
        by_hand.append(tarvelin.trace_line(node.executions, node.list))
    assert node.regenerated and node.levels == 6 and node.executions == 6
    assert by_hand == played_trace("start\n" + GROW * 6)
    assert node.segments.shape == (len(node.list) // 2, 2, 4)
    assert numpy.array_equal(node.segments[:, 0], node.list[0::2])  # child ends first
    assert (node.list[:, 3] == 1).all()
    levels = node.entry_levels
    assert levels.shape == (len(node.list),)
    assert numpy.bincount(levels).tolist() == [0, 6, 18, 54, 162, 486]
    node.addLevel = False
    for _ in range(100):  # the last level eases to its length, then the tree settles
        node.execute()
        if not node.regenerated:
            break
    assert not node.regenerated and node.levels == 6
    node.numDiv = 2  # set since the tree grew: its levels are still the node's
    node.execute()
    assert node.levels == 6
    node.disable()
    assert len(node.execute()) == 0 and node.levels == 0


def test_the_list_is_a_read_only_view_of_the_librarys_memory():
    node = tarvelin.Node(numDiv=2, growDelay=0.9)
    node.start()
    node.addLevel = True
    for _ in range(4):
        view = node.execute()
    lib = ctypes.CDLL(tarvelin._library.library_path())
    lib.tarvelin_node_list.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                                       ctypes.POINTER(ctypes.c_size_t)]
    address, count = ctypes.c_void_p(), ctypes.c_size_t()
    assert lib.tarvelin_node_list(node._handle, ctypes.byref(address), ctypes.byref(count)) == 0
    assert view.__array_interface__["data"][0] == address.value
    assert view.shape == (count.value, 4) and view.dtype == numpy.float32
    assert node.segments.__array_interface__["data"][0] == address.value
    copy = numpy.array(view)
    assert copy.__array_interface__["data"][0] != address.value
    assert not view.flags.writeable and not node.segments.flags.writeable
    with pytest.raises(ValueError):
        view[0, 0] = 5.0
    with pytest.raises(ValueError):
        view.flags.writeable = True
    # the view keeps what was published when it was made: a start and two
    # levels later the node publishes elsewhere
    node.start()
    node.execute()
    node.execute()
    assert len(node.list) == 4 and numpy.array_equal(view, copy)
    assert node.list.__array_interface__["data"][0] != address.value
    # a view keeps its values after the node is dropped
    kept, values = node.list, numpy.array(node.list)
    del node, view
    assert kept.shape == (4, 4) and numpy.array_equal(kept, values)


def test_a_timelines_steps_as_the_reader_reads_them():
    text = "# a comment\nstop\n\n1, 0, 0x1.8p-1, inf, 18446744073709551615\nstart\n"
    steps = list(tarvelin.Timeline(text=text))
    assert steps == [
        tarvelin.Step("stop", 2, None),
        tarvelin.Step("execute", 4, (True, False, 0.75, float("inf"), 2**64 - 1)),
        tarvelin.Step("start", 5, None),
    ]
    timeline = tarvelin.Timeline(text=text)
    assert len(timeline) == 3 and timeline.executions == 1
    assert list(timeline) == list(timeline)  # each iteration from the first step


def test_steps_applied_one_by_one_play_as_play_does(timelines):
    for path in timelines[:8]:
        node = tarvelin.Node()
        lines = []
        for step in tarvelin.Timeline(path=path):
            entries = node.apply(step)
            if entries is not None:
                lines.append(tarvelin.trace_line(len(lines) + 1, entries))
        assert lines == reference_trace(path), path
    with pytest.raises(TypeError):
        node.apply(("start", 1, None))
    with pytest.raises(ValueError, match="five values"):
        node.apply(tarvelin.Step("execute", 1, (True,)))
    with pytest.raises(TypeError, match="addLevel is a bool"):
        node.apply(tarvelin.Step("execute", 1, (1, 0, 0.5, 1.0, 3)))
    node = tarvelin.Node()
    before = node.inputs
    with pytest.raises(ValueError, match="numDiv must be"):
        node.apply(tarvelin.Step("execute", 1, (True, True, 0.25, 2.0, -3)))
    assert node.inputs == before


def test_play_yields_read_only_views_and_a_bad_line_before_anything_runs():
    views = list(tarvelin.play("start\n" + GROW * 3))
    assert len(views) == 3 and all(not v.flags.writeable for v in views)
    bad = "start\n" + GROW + "1 0 x 1 3\n"
    ran = []
    with pytest.raises(tarvelin.TimelineError) as e:
        for v in tarvelin.play(bad):
            ran.append(v)
    assert ran == []
    assert e.value.line == 3 and e.value.reason == "field 3 (aperture): 'x' is not a number"


@needs_program
def test_bad_timelines_say_what_the_program_says(tmp_path):
    cases = {
        "bad-line.tl": "start\n" + GROW + "bogus 1\n",
        "bad-count.tl": "1 0 0.5 1 18446744073709551616\n",
        "five-fields.tl": "1 0 0.5 1\n",
    }
    for name, text in cases.items():
        path = tmp_path / name
        path.write_text(text)
        said = subprocess.run([EXE, "play", str(path)], capture_output=True, text=True)
        assert said.returncode == 2
        with pytest.raises(tarvelin.TimelineError) as e:
            list(tarvelin.play(str(path)))
        assert "tarvelin: " + str(e.value) == said.stderr.splitlines()[0], name
    missing = str(tmp_path / "missing.tl")
    with pytest.raises(OSError) as e:
        list(tarvelin.play(missing))
    assert str(e.value) == missing + ": No such file or directory"


@pytest.mark.parametrize(
    "name, value, error, says",
    [
        ("addLevel", 1, TypeError, "addLevel is a bool, not int"),
        ("removeLevel", "yes", TypeError, "removeLevel is a bool, not str"),
        ("aperture", "0.5", TypeError, "aperture is a number, not str"),
        ("aperture", True, TypeError, "aperture is a number, not bool"),
        ("growDelay", numpy.bool_(False), TypeError, "growDelay is a number, not bool_"),
        pytest.param("aperture", 10**400, ValueError,
                     "aperture must be a float, 1" + "0" * 400 + " is too large for one",
                     id="aperture-too-large-for-a-float"),
        ("growDelay", None, TypeError, "growDelay is a number, not NoneType"),
        ("numDiv", 1.5, TypeError, "numDiv is an int from 0 to 2**64 - 1, not float"),
        ("numDiv", True, TypeError, "numDiv is an int from 0 to 2**64 - 1, not bool"),
        ("numDiv", -1, ValueError, "numDiv must be from 0 to 2**64 - 1, not -1"),
        ("numDiv", 2**64, ValueError, "numDiv must be from 0 to 2**64 - 1, not 18446744073709551616"),
    ],
)
def test_bad_inputs_are_refused_with_a_clear_message(name, value, error, says):
    node = tarvelin.Node()
    before = node.inputs
    with pytest.raises(error) as e:
        setattr(node, name, value)
    assert str(e.value) == says
    assert node.inputs == before


def test_inputs_take_every_value_of_their_port():
    node = tarvelin.Node(aperture=float("nan"), growDelay=-numpy.inf, numDiv=2**64 - 1)
    node.addLevel = numpy.bool_(True)
    node.aperture = numpy.float32(0.25)
    assert node.inputs["numDiv"] == 2**64 - 1 and node.inputs["aperture"] == 0.25
    with pytest.raises(TypeError, match="no input 'delay'"):
        tarvelin.Node(delay=1.0)


def test_misuse_raises_instead_of_crashing():
    node = tarvelin.Node()
    with pytest.raises(tarvelin.NotStartedError) as e:
        node.execute()
    assert str(e.value) == "execute: an execution before the first start"
    assert node.executions == 0
    node.close()
    with pytest.raises(ValueError, match="the node is closed"):
        node.start()
    with pytest.raises(TypeError):
        list(tarvelin.play(42))
    with pytest.raises(ValueError):
        tarvelin.digest(numpy.zeros((3, 3), numpy.float32))
    node = tarvelin.Node()
    node.start()
    with pytest.raises(ValueError, match="sides must be from 3 to 24"):
        node.tubes(sides=2)


def test_wrong_arguments_raise_at_the_call_what_the_docs_say(tmp_path):
    """Each refused at the call, with TypeError for a wrong type and
    ValueError for a wrong value, before anything runs."""
    node = tarvelin.Node()
    node.start()
    closed = tarvelin.Timeline(text="start\n")
    closed.close()
    (tmp_path / "a").write_text("start\n")
    cases = [
        (lambda: node.tubes(radius=2), ValueError, "radius must be above 0 and at most 1, not 2"),
        (lambda: node.tubes(radius=float("nan")), ValueError, "radius must be above 0"),
        (lambda: node.tubes(radius="0.1"), TypeError, "radius is a number, not str"),
        (lambda: node.tubes(radius=True), TypeError, "radius is a number, not bool"),
        (lambda: tarvelin.play("start\n", node="x"), TypeError, "play\\(\\) plays into a tarvelin.Node, not str"),
        (lambda: tarvelin.play("start\n1 0 x 1 3\n"), tarvelin.TimelineError, "2: field 3"),
        (lambda: tarvelin.play(str(tmp_path / "nowhere.tl")), OSError, "No such file"),
        (lambda: tarvelin.play(closed), ValueError, "the timeline is closed"),
        (lambda: iter(closed), ValueError, "the timeline is closed"),
        (lambda: tarvelin.Timeline(path=str(tmp_path / "a\x00b")), ValueError, "embedded null byte"),
        (lambda: tarvelin.Timeline(path=os.fsencode(tmp_path / "a") + b"\x00b"), ValueError, "embedded null byte"),
        (lambda: tarvelin.Step("start", -1, None), ValueError, "line is from 0 to 2\\*\\*64 - 1, not -1"),
        (lambda: tarvelin.Step("start", 2**64, None), ValueError, "not 18446744073709551616"),
        (lambda: tarvelin.Step("start", 1.0, None), TypeError, "a step's line is an int, not float"),
        (lambda: node.apply(tarvelin.Step("stop", 1, None)._replace(line=-1)), ValueError, "not -1"),
    ]
    for call, error, says in cases:
        with pytest.raises(error, match=says):
            call()  # not a generator to be started: the call itself raises
    assert node.executions == 0
    assert tarvelin.Step("stop", 2**64 - 1, None).line == 2**64 - 1


def test_a_library_without_the_interface_is_not_found(tmp_path):
    """A file that loads but is another library: LibraryNotFoundError naming
    it and the first function it lacks."""
    other = numpy.core._multiarray_umath.__file__
    script = "import tarvelin\ntry:\n    tarvelin.Node()\nexcept tarvelin.LibraryNotFoundError as e:\n    print(e)\n"
    env = dict(os.environ, TARVELIN_LIBRARY=other)
    said = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                          text=True, check=True).stdout
    assert said == "%s is not libtarvelin: it has no tarvelin_version\n" % other


def test_tubes_of_the_list():
    node = tarvelin.Node()
    node.start()
    node.addLevel = True
    for _ in range(4):
        node.execute()
    positions, normals, triangles = node.tubes()  # the library's defaults
    limits = tarvelin.limits()
    given = node.tubes(sides=limits["tube_sides"], radius=limits["tube_radius"])
    for default, named in zip((positions, normals, triangles), given):
        assert numpy.array_equal(default, named)
    narrower = node.tubes(radius=limits["tube_radius"] / 2)[0]
    assert narrower.shape == positions.shape and not numpy.array_equal(narrower, positions)
    segments = len(node.list) // 2
    # every segment a closed tube: the sides and two caps of vertices of their own
    sides = limits["tube_sides"]
    assert positions.shape == (segments * 4 * sides, 3) and normals.shape == positions.shape
    assert triangles.shape == (segments * (2 * sides + 2 * (sides - 2)), 3)
    assert triangles.max() == len(positions) - 1
    assert numpy.allclose(numpy.linalg.norm(normals, axis=1), 1, atol=1e-5)
    assert not positions.flags.writeable


def test_a_missing_library_is_named_with_where_it_was_looked_for(tmp_path):
    """The package without its library: the machine and the platforms it
    carries (none) named, with its folder; a TARVELIN_LIBRARY naming nothing:
    that file."""
    package = tmp_path / "tarvelin"
    shutil.copytree(os.path.dirname(tarvelin.__file__), package,
                    ignore=shutil.ignore_patterns(*_platforms.PLATFORMS, "__pycache__"))
    script = "import tarvelin\ntry:\n    tarvelin.Node()\nexcept tarvelin.LibraryNotFoundError as e:\n    print(e)\n"
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    here = _platforms.PLATFORMS[_platforms.tag_of(platform.system(), platform.machine())].name
    for named, says in ((None, ["no libtarvelin for %s" % here, "carries the library for none",
                                str(package)]),
                        (str(tmp_path / "nowhere.so"), [str(tmp_path / "nowhere.so") + ": no such file"])):
        env.pop("TARVELIN_LIBRARY", None)
        if named:
            env["TARVELIN_LIBRARY"] = named
        said = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                              text=True, check=True).stdout
        assert "TARVELIN_LIBRARY" in said and all(w in said for w in says), said


@pytest.mark.parametrize(
    "first_use",
    ["tarvelin.ports()", "list(tarvelin.Timeline(text='stop\\n'))", "tarvelin.Node()",
     "tarvelin.library_version()"],
)
def test_the_inputs_and_step_names_come_from_the_librarys_tables_whatever_loads_it(first_use):
    """Named from the port and hook tables when the library is first loaded,
    by whichever call loads it, in a fresh interpreter."""
    script = (
        "import tarvelin\n"
        + first_use + "\n"
        "print(tarvelin.Node.numDiv.__doc__)\n"
        "print([s.kind for s in tarvelin.Timeline(text='start\\nenable\\ndisable\\nstop\\n1 0 0 0 0\\n')])\n"
        "node = tarvelin.Node(growDelay=2.5, numDiv=2)\n"
        "node.disable(); node.removeLevel = True\n"
        "print(sorted(node.inputs.items()))\n"
    )
    said = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True).stdout.splitlines()
    assert said == [
        "The numDiv input port (count).",
        "['start', 'enable', 'disable', 'stop', 'execute']",
        "[('addLevel', False), ('aperture', 0.5), ('growDelay', 2.5), ('numDiv', 2), "
        "('removeLevel', True)]",
    ]


def test_a_restored_checkpoint_goes_on_as_the_program_plays(timelines):
    """Saved midway, then restored into the node later and into a fresh one:
    the executions after it give the program's trace lines."""
    for path in timelines:
        want = reference_trace(path)
        steps = list(tarvelin.Timeline(path=path))
        k = len(steps) // 2
        done = sum(s.kind == "execute" for s in steps[:k])
        node = tarvelin.Node()
        for s in steps[:k]:
            node.apply(s)
        with node.checkpoint() as cp:
            for s in steps[k:]:
                node.apply(s)
            fresh = tarvelin.Node()
            for target in (node, fresh):
                target.restore(cp)
                lines = []
                for s in steps[k:]:
                    entries = target.apply(s)  # valid until the next call: its line now
                    if entries is not None:
                        lines.append(tarvelin.trace_line(done + len(lines) + 1, entries))
                assert lines == want[done:], (path, k)
            node.close()
            fresh.close()


def test_a_checkpoint_answers_as_the_node_did_and_shares_an_unchanged_list():
    node = tarvelin.Node(addLevel=True)
    node.start()
    for _ in range(4):
        node.execute()
    a, b = node.checkpoint(), node.checkpoint()
    assert a.list_id == b.list_id and a.list_bytes == 78 * 20 and a.bytes > a.list_bytes
    saved = (numpy.array(node.list), numpy.array(node.entry_levels), node.levels, node.regenerated)
    node.execute()
    c = node.checkpoint()
    assert c.list_id != a.list_id and node.levels == 5
    other = tarvelin.Node()
    other.restore(a)
    node.close()  # a checkpoint outlives its node
    got = (other.list, other.entry_levels, other.levels, other.regenerated)
    assert numpy.array_equal(got[0].view(numpy.uint32), saved[0].view(numpy.uint32))
    assert numpy.array_equal(got[1], saved[1]) and got[2:] == saved[2:]
    assert other.executions == 0  # it counts its own executions
    other.addLevel = True
    other.execute()
    assert other.levels == 5


def test_checkpoint_misuse_and_the_limits():
    node = tarvelin.Node()
    with pytest.raises(TypeError, match="restore\\(\\) takes a tarvelin.Checkpoint"):
        node.restore("checkpoint")
    cp = node.checkpoint()  # a node never started: restored, it is not started
    cp.close()
    with pytest.raises(ValueError, match="the checkpoint is closed"):
        node.restore(cp)
    limits = tarvelin.limits()
    assert numpy.float32(limits["taper"]) == numpy.float32(0.70710677)
    assert (limits["level_count"], limits["max_divisions"], limits["list_capacity"],
            limits["min_tube_sides"], limits["max_tube_sides"], limits["tube_sides"]) == (
                13, 3, 1594320, 3, 24, 6)
    # the default radius as the library holds it, shown at its shortest
    assert limits["tube_radius"] == 0.045 and numpy.float32(limits["tube_radius"]) == numpy.float32(0.045)


def test_a_restore_of_a_node_never_started_leaves_it_unstarted():
    node = tarvelin.Node()
    with node.checkpoint() as never:
        node.start()
        node.execute()
        node.restore(never)
        with pytest.raises(tarvelin.NotStartedError):
            node.execute()
