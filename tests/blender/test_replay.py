# The add-on's lower layer (blender/tarvelin_tree/replay/), which needs no
# Blender, under plain pytest: the inputs of each frame made from values and
# curves, kept between updates (a step evaluates one new frame, whatever the
# frame number; a change reports the first frame it touches), where a move
# starts from (the node, a checkpoint, the start), the checkpoints' budget,
# and a run through forward steps, jumps and changed inputs, whose list is at
# every move, bit for bit, what the package's play() gives for the same rows.
#
# Run by ctest (label addon) with PYTHONPATH holding blender/ and the build's
# Python package; or `PYTHONPATH=blender:build/python python3 -m pytest tests/blender/test_replay.py`.
import math

import numpy
import pytest
import tarvelin

from tarvelin_tree.replay import frames, run

KINDS = ("boolean", "boolean", "real", "real", "count")


class Counted:
    """A curve whose evaluations are counted."""

    def __init__(self, f, key="k"):
        self.f, self.calls, self.key = f, 0, key

    def source(self):
        def evaluate(frame):
            self.calls += 1
            return self.f(frame)

        return frames.Curve(self.key, evaluate)


def sources(add=None, aperture=None, delay=10.0):
    return [add.source() if add else frames.Constant(1.0), frames.Constant(0.0),
            aperture.source() if aperture else frames.Constant(0.5), frames.Constant(delay),
            frames.Constant(3)]


@pytest.mark.parametrize("kind, value, held", [
    ("boolean", 0.49, 0.0), ("boolean", 0.5, 1.0), ("boolean", -0.6, 1.0),  # -0.6 rounds to -1
    ("count", 2.5, 3.0), ("count", -4.0, 0.0), ("count", 1e12, float(2**31 - 1)),
    ("real", 0.1, float(numpy.float32(0.1))), ("real", math.pi, float(numpy.float32(math.pi))),
])
def test_a_curves_value_is_held_as_blenders_property_holds_it(kind, value, held):
    assert frames.held(kind, value) == held


def test_a_step_forward_evaluates_one_frame_whatever_the_frame():
    for late in (10, 10_000):
        add, aperture = Counted(lambda f: f < 5), Counted(lambda f: 0.5 + f * 1e-4)
        rows = frames.FrameInputs(KINDS)
        rows.update(1, late, sources(add, aperture))
        before = (add.calls, aperture.calls)
        n, changed = rows.update(1, late + 1, sources(add, aperture))
        assert (add.calls - before[0], aperture.calls - before[1]) == (1, 1), late
        assert n == late + 1 and changed is None
        back = rows.update(1, late // 2, sources(add, aperture))  # kept: nothing evaluated
        assert back == (late // 2, None) and (add.calls, aperture.calls) == (before[0] + 1,
                                                                              before[1] + 1)
        assert rows.rows(n)[:, 0].tolist() == [1.0] * 4 + [0.0] * (n - 4)
        assert rows.rows(n)[-1, 2] == float(numpy.float32(0.5 + (late + 1) * 1e-4))


def test_a_change_reports_the_first_frame_it_touches():
    rows = frames.FrameInputs(KINDS)
    add = Counted(lambda f: f < 5, key="a")
    rows.update(1, 30, sources(add))
    cases = [  # (what changes, the first row that differs, or None)
        (lambda: sources(Counted(lambda f: f < 5, key="b")), None),  # another key, same values
        (lambda: sources(Counted(lambda f: f < 8, key="c")), 4),  # frame 5 on: row 4
        (lambda: sources(Counted(lambda f: f < 8, key="c"), delay=2.0), 0),
        (lambda: sources(Counted(lambda f: f < 8, key="c"), delay=2.0), None),
    ]
    for k, (change, first) in enumerate(cases):
        n, changed = rows.update(1, 20, change())
        assert (n, changed) == (20, first), k
    assert rows.update(3, 20, sources(add))[1] == 0  # another start: every row
    assert rows.rows(18)[:, 0].tolist() == [1.0] * 2 + [0.0] * 16  # frames 3 and 4 on


@pytest.mark.parametrize("done, valid, n, checkpoints, start", [
    (10, 10, 11, [10], (10, False)),  # a step forward: the node itself
    (10, 10, 10, [10], (10, False)),  # the same frame: nothing to run
    (10, 10, 35, [10, 20, 30], (30, True)),  # a jump past checkpoints: the nearest
    (40, 40, 35, [10, 20, 30], (30, True)),  # back
    (40, 24, 35, [10, 20], (20, True)),  # the node's inputs changed after 24
    (40, 40, 5, [10, 20], (0, True)),  # before the first checkpoint: the start
])
def test_a_move_starts_from_the_nearest_valid_state(done, valid, n, checkpoints, start):
    assert run.plan(done, valid, n, checkpoints) == start


def test_checkpoints_past_the_budget_thin_out_to_every_other_one():
    each = {c: 100 for c in range(10, 71, 10)}
    size = lambda kept: sum(each[c] for c in kept)  # noqa: E731
    assert run.thinned(each, 10, size, 700) == (10, [])
    assert run.thinned(each, 10, size, 350) == (20, [10, 30, 50, 70])
    assert run.thinned(each, 10, size, 150) == (40, [10, 30, 50, 70, 20, 60])
    assert run.thinned({10: 1000}, 10, size, 1) == (10, [])  # one is always kept


def timeline(rows):
    kinds = [str, str, repr, repr, str]
    return "".join(" ".join(
        ("1" if v else "0") if k in (0, 1) else kinds[k](int(v) if k == 4 else float(v))
        for k, v in enumerate(row)) + "\n" for row in rows)


def played(rows):
    last = numpy.empty((0, 4), numpy.float32)
    for last in tarvelin.play(timeline(rows)) if len(rows) else ():
        pass
    return numpy.array(last)


def same_bits(a, b):
    return a.shape == b.shape and numpy.array_equal(a.view(numpy.uint32), b.view(numpy.uint32))


def test_every_move_shows_what_play_gives_for_its_rows():
    """Forward, back past checkpoints, an input changed at an earlier row, a
    small budget that thins the checkpoints, back before them: the list of
    each move is play's for its rows; the executions it took and the state it
    started from are the nearest valid one's."""
    aperture = [0.5] * 80
    rows = frames.FrameInputs(KINDS)
    r = run.Run(tarvelin, KINDS)
    # (frame, change, executions, replayed from: None for the node itself)
    moves = [(12, None, 12, None), (13, None, 1, None), (60, None, 47, None),
             (35, None, 35 - 30, 30),
             (35, ("aperture", 25), 35 - 20, 20),  # the checkpoints after 24 are gone
             (60, None, 25, None),
             (70, "budget", 10, None),  # 10, 20, ... 70 thinned to 20, 40, 60, then 40
             (45, None, 5, 40), (3, None, 3, 0), (0, None, 0, 0)]
    try:
        for last, change, executions, replayed_from in moves:
            if change == "budget":
                r.budget = int(2.5 * r.checkpoints[10].bytes)
            elif change:
                aperture[change[1] - 1:] = [0.7] * (80 - change[1] + 1)
            curve = frames.Curve(tuple(aperture), lambda f: aperture[f - 1])
            add = frames.Curve("add", lambda f: f <= 9)
            srcs = [add, frames.Constant(0.0), curve, frames.Constant(10.0), frames.Constant(3)]
            n, changed = rows.update(1, last, srcs)
            if changed is not None:
                r.inputs_changed(changed)
            r.to(rows.rows(n))
            assert (r.executed, r.replayed_from) == (executions, replayed_from), (last, change)
            got, levels = r.published()
            assert same_bits(numpy.array(got), played(rows.rows(n))), (last, change)
            assert len(levels) == len(got)
            if change == "budget":
                assert r.checkpoint_bytes() <= r.budget
                assert (r.spacing, sorted(r.checkpoints)) == (40, [40])
        assert r.levels() == 0 and r.done == 0  # frame 0, before the start: no tree
    finally:
        r.close()


def addon_imports():
    """Each module of the add-on's source: the add-on's modules and the
    outside ones it imports when it is imported (not those a function
    imports when it runs)."""
    import ast
    import pathlib

    root = pathlib.Path(frames.__file__).resolve().parents[1]
    graph = {}
    for path in sorted(root.rglob("*.py")):
        name = ".".join(path.relative_to(root).with_suffix("").parts)
        name = "" if name == "__init__" else name.removesuffix(".__init__")
        package = name if path.name == "__init__.py" else name.rpartition(".")[0]
        inner, outer = set(), set()
        for node in ast.parse(path.read_text()).body:  # the module's own statements
            if isinstance(node, ast.Import):
                outer |= {a.name.split(".")[0] for a in node.names}
            elif isinstance(node, ast.ImportFrom) and node.level:
                base = package.split(".") if package else []
                base = base[:len(base) - node.level + 1] if node.level > 1 else base
                prefix = ".".join(base + ([node.module] if node.module else []))
                for a in node.names:
                    inner.add((prefix + "." + a.name).strip("."))
                    if prefix:
                        inner.add(prefix)
            elif isinstance(node, ast.ImportFrom):
                outer.add(node.module.split(".")[0])
        graph[name] = (inner, outer)
    return graph


def test_the_lower_layer_needs_no_blender_and_no_module_imports_in_a_circle():
    graph = addon_imports()
    modules = set(graph)
    assert {"replay", "replay.frames", "replay.run", "sync", "properties", "handlers"} <= modules
    for name, (inner, outer) in graph.items():
        if name.startswith("replay"):
            assert "bpy" not in outer, name
            assert all(m.startswith("replay") for m in inner & modules), (name, inner)
    # importing the add-on itself imports none of its glue, nor the library
    assert not graph[""][0] & modules and not graph[""][1]

    def visit(name, path):
        assert name not in path, " -> ".join(path + [name])
        for m in graph[name][0] & modules:
            visit(m, path + [name])

    for name in modules:
        visit(name, [])
