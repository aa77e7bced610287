# One node per tree object, kept in memory beside the object, the inputs of
# the executions it has had, and checkpoints of it: the node shows frame F
# after one execution per frame from the scene's start to F.
#
# Moving forward (the inputs so far unchanged) costs one execution per frame
# moved. Any other move (back, a jump, an input changed at an earlier frame),
# or a jump forward past a checkpoint, restores the nearest valid checkpoint at
# or before the frame (or starts the node, before the first one) and replays
# from there, running the node alone,
# without reading its list, so it costs what the executions cost in the core.
#
# Checkpoints are saved every CHECKPOINT_EVERY executions as the node passes
# them. They hold at most CHECKPOINT_BUDGET bytes a tree, counting one copy of
# a list that several share (the library shares an unchanged list between
# saves, so a tree that stopped regenerating costs one list): past it, every
# other one is dropped and the spacing doubles. A checkpoint after execution c
# depends on the inputs of executions 1 to c alone, so an input changed at
# execution d drops those after d - 1 and keeps the others.
import numpy

from . import inputs
from .node import tarvelin

CHECKPOINT_EVERY = 10  # executions between checkpoints, before any thinning
CHECKPOINT_BUDGET = 256 * 2**20  # bytes of checkpoints a tree


def _first_difference(a, b):
    """The first row where a and b differ, bit for bit, else the shorter length."""
    n = min(len(a), len(b))
    differ = numpy.flatnonzero(
        (a[:n].view(numpy.uint64) != b[:n].view(numpy.uint64)).any(axis=1))
    return int(differ[0]) if len(differ) else n


class Run:
    def __init__(self):
        self.node = tarvelin.Node()
        self.node.start()
        self.done = numpy.empty((0, len(inputs.INPUT_PORTS)))  # inputs of each execution
        self.known = self.done  # the inputs the checkpoints were saved with (done is a prefix)
        self.checkpoints = {}  # executions -> the node's Checkpoint after them
        self.spacing = CHECKPOINT_EVERY
        self.executed = 0  # executions the last move took
        self.replayed_from = None  # executions of the state the last move restored, or None

    def to(self, frames_inputs):
        """Brings the node to the state after one execution per row."""
        n = len(frames_inputs)
        changed = _first_difference(self.known, frames_inputs)
        if changed < min(len(self.known), n):  # an input changed at execution changed + 1
            self._drop(lambda c: c > changed)
            self.known = self.known[:changed]
        if n > len(self.known):
            self.known = frames_inputs.copy()
        k = len(self.done)
        nearest = max((c for c in self.checkpoints if c <= n), default=0)
        if k <= n and k <= changed and k >= nearest:  # the node itself is the nearest
            start, self.replayed_from = k, None
        else:
            start = self.replayed_from = nearest
            if start:
                self.node.restore(self.checkpoints[start])
            else:
                self.node.start()
        for j in range(start, n):
            self.node.apply(inputs.step(frames_inputs[j], j + 1))
            if (j + 1) % self.spacing == 0 and j + 1 not in self.checkpoints:
                self.checkpoints[j + 1] = self.node.checkpoint()
                self._keep_in_budget()
        self.executed = n - start
        self.done = frames_inputs.copy()

    def checkpoint_bytes(self):
        """What the checkpoints hold, one copy of a shared list counted once."""
        lists = {cp.list_id: cp.list_bytes for cp in self.checkpoints.values()}
        return sum(cp.bytes - cp.list_bytes for cp in self.checkpoints.values()) + sum(lists.values())

    def _keep_in_budget(self):
        while len(self.checkpoints) > 1 and self.checkpoint_bytes() > CHECKPOINT_BUDGET:
            self.spacing *= 2
            self._drop(lambda c: c % self.spacing != 0)

    def _drop(self, which):
        for c in [c for c in self.checkpoints if which(c)]:
            self.checkpoints.pop(c).close()

    def close(self):
        self._drop(lambda c: True)
        self.node.close()

    def published(self):
        """The list and its entries' levels as the node holds them now: empty
        before its first execution since the start (a frame before the
        scene's start), where the library still gives the last execution's."""
        if not len(self.done):
            return numpy.empty((0, 4), dtype=numpy.float32), numpy.empty(0, dtype=numpy.uint8)
        return self.node.list, self.node.entry_levels

    def levels(self):
        """The levels the published list shows (None: not a full tree)."""
        return self.node.levels if len(self.done) else 0


_runs = {}  # by the object's pointer: {pointer: (name, Run)}


def run_for(obj):
    key = obj.as_pointer()
    entry = _runs.get(key)
    if entry is None or entry[0] != obj.name_full:
        if entry is not None:
            entry[1].close()
        entry = _runs[key] = (obj.name_full, Run())
    return entry[1]


def existing(obj):
    """The object's run if it has one, without making it."""
    entry = _runs.get(obj.as_pointer())
    return entry[1] if entry is not None and entry[0] == obj.name_full else None


def forget_others(kept):
    """Frees the nodes and checkpoints of objects not among the pointers in `kept`."""
    for key in [k for k in _runs if k not in kept]:
        _runs.pop(key)[1].close()


def forget_all():
    forget_others(set())
