# One node per tree object, kept in memory beside the object, and the inputs
# of the executions it has had: the node shows frame F after one execution per
# frame from the scene's start to F.
#
# Moving forward (the inputs so far unchanged) costs one execution per frame
# moved. Any other move (back, an input changed at an earlier frame) starts
# the node again and replays from the scene's start: the C interface can
# restore a node only by its start hook (it has no snapshot of a node's state),
# and a replay runs the node alone, without reading its list, so it costs what
# the executions cost in the core (see docs/blender.md, "How a frame is made").
import numpy

from . import inputs
from .node import tarvelin


class Run:
    def __init__(self):
        self.node = tarvelin.Node()
        self.node.start()
        self.done = numpy.empty((0, len(inputs.INPUT_PORTS)))  # inputs of each execution
        self.executed = 0  # executions the last move took
        self.replayed = False  # whether it started over

    def to(self, frames_inputs):
        """Brings the node to the state after one execution per row."""
        k = len(self.done)
        same = k <= len(frames_inputs) and numpy.array_equal(
            self.done.view(numpy.uint64), frames_inputs[:k].view(numpy.uint64))
        self.replayed = not same
        if not same:
            self.node.start()
            k = 0
        for row in frames_inputs[k:]:
            inputs.apply(self.node, row)
            self.node.execute()
        self.executed = len(frames_inputs) - k
        self.done = frames_inputs.copy()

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
        entry = _runs[key] = (obj.name_full, Run())
    return entry[1]


def existing(obj):
    """The object's run if it has one, without making it."""
    entry = _runs.get(obj.as_pointer())
    return entry[1] if entry is not None and entry[0] == obj.name_full else None


def forget_others(kept):
    """Frees the nodes of objects not among the pointers in `kept`."""
    for key in [k for k in _runs if k not in kept]:
        _runs.pop(key)[1].node.close()


def forget_all():
    forget_others(set())
