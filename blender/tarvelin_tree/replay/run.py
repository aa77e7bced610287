# One node brought to the state after one execution per row of inputs, and
# checkpoints of it, so that a frame is reached without replaying from the
# start.
#
# Moving forward (the inputs so far unchanged) costs one execution per row
# moved. Any other move (back, a jump, an input changed at an earlier row), or
# a jump forward past a checkpoint, restores the nearest valid checkpoint at
# or before the row (or starts the node, before the first one) and replays
# from there, running the node alone, without reading its list.
#
# Checkpoints are saved every CHECKPOINT_EVERY executions as the node passes
# them. They hold at most `budget` bytes a run, counting one copy of a list
# that several share (the library shares an unchanged list between saves, so
# a tree that stopped regenerating costs one list): past it, every other one
# is dropped and the spacing doubles. A checkpoint after execution c depends
# on the inputs of executions 1 to c alone, so an input changed at execution
# d drops those after d - 1 and keeps the others.
import numpy

CHECKPOINT_EVERY = 10  # executions between checkpoints, before any thinning
CHECKPOINT_BUDGET = 256 * 2**20  # bytes of checkpoints a run


def plan(done, valid, n, checkpoints):
    """Where to start for n executions: (executions of the state to start
    from, whether it is a checkpoint to restore). `done` executions are in the
    node, of which the first `valid` had the inputs wanted now; `checkpoints`
    the executions the valid checkpoints were saved after."""
    nearest = max((c for c in checkpoints if c <= n), default=0)
    if done <= n and done <= valid and done >= nearest:
        return done, False  # the node itself is the nearest
    return nearest, True


def thinned(checkpoints, spacing, size, budget):
    """The spacing and the checkpoints to drop to bring `size(kept)` within
    the budget: every other one dropped, the spacing doubled, until it holds
    or one is left."""
    kept, dropped = sorted(checkpoints), []
    while len(kept) > 1 and size(kept) > budget:
        spacing *= 2
        dropped += [c for c in kept if c % spacing]
        kept = [c for c in kept if not c % spacing]
    return spacing, dropped


class Run:
    """A node of the package `tarvelin` and its checkpoints; `kinds` are the
    input ports' kinds in port order ("boolean", "real", "count")."""

    def __init__(self, tarvelin, kinds, budget=None):
        self.tarvelin = tarvelin
        self._types = tuple({"boolean": bool, "real": float, "count": int}[k] for k in kinds)
        self.budget = CHECKPOINT_BUDGET if budget is None else budget
        self.node = tarvelin.Node()
        self.node.start()
        self.done = 0  # executions the node has had since its start
        self.valid = 0  # of which those whose inputs are still the rows'
        self.checkpoints = {}  # executions -> the node's Checkpoint after them
        self.spacing = CHECKPOINT_EVERY
        self.executed = 0  # executions the last move took
        self.replayed_from = None  # executions of the state the last move restored, or None

    def inputs_changed(self, changed):
        """The inputs of executions after `changed` are no longer those the
        node and the checkpoints after it had."""
        self._drop(lambda c: c > changed)
        self.valid = min(self.valid, changed)

    def to(self, rows):
        """Brings the node to the state after one execution per row."""
        n = len(rows)
        start, restore = plan(self.done, self.valid, n, self.checkpoints)
        self.replayed_from = start if restore else None
        if restore and start:
            self.node.restore(self.checkpoints[start])
        elif restore:
            self.node.start()
        step, values = self.tarvelin.Step, self._values
        for j in range(start, n):
            self.node.apply(step("execute", j + 1, values(rows[j])))
            if (j + 1) % self.spacing == 0 and j + 1 not in self.checkpoints:
                self.checkpoints[j + 1] = self.node.checkpoint()
                self._keep_in_budget()
        self.executed = n - start
        self.done = self.valid = n

    def _values(self, row):
        """A row as the inputs with their ports' types."""
        return tuple(t(v) for t, v in zip(self._types, row))

    def checkpoint_bytes(self, which=None):
        """What the checkpoints hold (those in `which`, else all), one copy
        of a shared list counted once."""
        cps = [self.checkpoints[c] for c in (self.checkpoints if which is None else which)]
        lists = {cp.list_id: cp.list_bytes for cp in cps}
        return sum(cp.bytes - cp.list_bytes for cp in cps) + sum(lists.values())

    def _keep_in_budget(self):
        self.spacing, dropped = thinned(self.checkpoints, self.spacing, self.checkpoint_bytes,
                                        self.budget)
        dropped = set(dropped)
        self._drop(lambda c: c in dropped)

    def _drop(self, which):
        for c in [c for c in self.checkpoints if which(c)]:
            self.checkpoints.pop(c).close()

    def close(self):
        self._drop(lambda c: True)
        self.node.close()

    def published(self):
        """The list and its entries' levels as the node holds them now: empty
        before its first execution since the start (a frame before the
        tree's start), where the library still gives the last execution's."""
        if not self.done:
            return numpy.empty((0, 4), dtype=numpy.float32), numpy.empty(0, dtype=numpy.uint8)
        return self.node.list, self.node.entry_levels

    def levels(self):
        """The levels the published list shows."""
        return self.node.levels if self.done else 0
