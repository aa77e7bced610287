"""A node, a checkpoint and a timeline are each one object of the library:
shared between threads, copied, or iterated several times at once, they must
neither corrupt nor free the library's memory twice. What could crash runs in
a child interpreter, so that a crash is a failure of its case alone."""

import copy
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

import tarvelin

GROW = "1 0 0.5 1 3\n"


def run_child(script):
    """Runs `script` in a fresh interpreter; its standard output's lines."""
    said = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                          text=True, timeout=240)
    assert said.returncode == 0, (said.returncode, said.stderr[-2000:])
    return said.stdout.splitlines()


def test_one_node_from_several_threads_is_serialised_and_two_nodes_run_alone():
    """Two threads executing one growing node while a third reads its list:
    every execution counted once, every list a whole tree; two nodes in two
    threads each give the trace of playing alone."""
    said = run_child("""
        import threading
        import tarvelin

        node = tarvelin.Node(addLevel=True, growDelay=0.2)
        node.start()
        done = threading.Event()
        shapes = set()

        def execute():
            for _ in range(60):
                node.execute()

        def read():
            while not done.is_set():
                view = node.list
                if len(view) and not (view[:, 3] == 1).all():  # w is 1.0: no torn list
                    shapes.add(-1)
                shapes.add(view.shape[0])

        workers = [threading.Thread(target=execute) for _ in range(2)]
        reader = threading.Thread(target=read)
        reader.start()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        done.set()
        reader.join()
        full = {0} | {3 * (3 ** k - 1) for k in range(1, 13)}
        print(node.executions, node.levels, sorted(shapes - full))

        text = "start\\n" + "1 0 0.5 0.2 3\\n" * 40
        alone = [tarvelin.trace_line(n, e) for n, e in enumerate(tarvelin.play(text), 1)]
        traces = [None, None]

        def play(k):
            traces[k] = [tarvelin.trace_line(n, e) for n, e in enumerate(tarvelin.play(text), 1)]

        players = [threading.Thread(target=play, args=(k,)) for k in range(2)]
        for p in players:
            p.start()
        for p in players:
            p.join()
        print(traces[0] == alone and traces[1] == alone)
    """)
    assert said == ["120 13 []", "True"]


@pytest.mark.parametrize("make", ["node", "checkpoint", "timeline"])
def test_a_library_object_is_neither_copied_nor_pickled(make):
    """A copy would free the library's object twice (a crash when the second
    goes): copy, deepcopy and pickle are refused alike, and the object still
    works after the refusal."""
    said = run_child("""
        import copy, gc, pickle
        import tarvelin

        node = tarvelin.Node()
        made = {"node": lambda: node, "checkpoint": node.checkpoint,
                "timeline": lambda: tarvelin.Timeline(text="start\\n")}[%r]
        thing = made()
        for attempt in (copy.copy, copy.deepcopy, pickle.dumps):
            try:
                other = attempt(thing)
            except TypeError as e:
                print(type(e).__name__, "cannot be copied or pickled" in str(e))
            else:
                print("copied", type(other).__name__)
                del other
                gc.collect()
        node.start()
        node.restore(node.checkpoint())
        print(len(list(tarvelin.Timeline(text="start\\nstop\\n"))), len(node.execute()))
        del thing
        gc.collect()
        print("after")
    """ % make)
    assert said == ["TypeError True"] * 3 + ["2 0", "after"]


def test_every_iteration_of_a_timeline_has_its_own_cursor():
    t = tarvelin.Timeline(text="start\n" + GROW * 3)
    steps = list(t)
    assert len(steps) == 4
    assert list(zip(t, t)) == list(zip(steps, steps))
    assert [(a.line, b.line) for a in t for b in t] == [(a, b) for a in range(1, 5) for b in range(1, 5)]
    # two plays of one timeline, interleaved, each give every execution
    one, two = tarvelin.play(t), tarvelin.play(t)
    both = [(tarvelin.digest(a), tarvelin.digest(b)) for a, b in zip(one, two)]
    alone = [tarvelin.digest(e) for e in tarvelin.play("start\n" + GROW * 3)]
    assert both == list(zip(alone, alone))
    # an iteration going on when the timeline closes ends at its next step
    going = iter(t)
    assert next(going).kind == "start"
    t.close()
    with pytest.raises(ValueError, match="the timeline is closed"):
        next(going)
    for use in (lambda: iter(t), lambda: tarvelin.play(t)):
        with pytest.raises(ValueError, match="the timeline is closed"):
            use()


def test_a_kept_view_keeps_its_values_whatever_the_node_does_afterwards():
    """Views kept past later executions, a play's end, restore, close(), the
    end of a with and del give the trace lines they were made with; the node
    goes on publishing what a node with no view kept publishes."""
    said = run_child("""
        import gc
        import numpy
        import tarvelin

        def line(n, e):
            return tarvelin.trace_line(n, e)

        text = "start\\n" + "1 0 0.5 1 3\\n" * 12 + "0 0 0.5 1 3\\n" * 3 + "disable\\n0 0 0.5 1 3\\n"
        want = [line(n, e) for n, e in enumerate(tarvelin.play(text), 1)]
        kept = list(tarvelin.play(text))
        print([line(n, e) for n, e in enumerate(kept, 1)] == want)

        node = tarvelin.Node(addLevel=True)
        node.start()
        views = [node.execute() for _ in range(12)]
        print([line(n, e) for n, e in enumerate(views, 1)] == want[:12])
        # a 4-level view after one more execution, a restore, a close
        with tarvelin.Node(addLevel=True) as other:
            other.start()
            for _ in range(4):
                four = other.execute()
            saved = numpy.array(four)
            cp = other.checkpoint()
            other.execute()
            other.restore(cp)
            other.execute()
            inside = other.list
        node.restore(cp)
        node.close()
        del node, other, cp
        gc.collect()
        print(numpy.array_equal(four, saved), line(5, inside) == want[4])
        print([line(n, e) for n, e in enumerate(views, 1)] == want[:12])
        print(all((v[:, 3] == 1).all() for v in views + kept))
    """)
    assert said == ["True", "True", "True True", "True", "True"]
