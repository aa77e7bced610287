# The node's five inputs at each frame from a tree's start, as rows of five
# floats in port order (bools as 0 and 1), made from plain data: each input is
# a constant or a curve (a key that changes whenever the curve does, and a
# function giving its value at a frame). A curve's value is held as Blender
# holds it in the property: a bool or int curve rounded half up, an int
# clamped to the property's range, a float in single precision.
#
# The rows are kept between updates, so a step to the next frame evaluates one
# new row, whatever the frame number; a changed input recomputes its column
# and reports the first row that differs, from which the replay must start.
import math

import numpy

INT_MAX = 2**31 - 1  # the largest value of Blender's int property


def held(kind, value):
    """The property's value when the animation system writes `value` to it."""
    if kind == "boolean":
        return 1.0 if math.floor(value + 0.5) != 0 else 0.0
    if kind == "count":
        return float(min(max(int(math.floor(value + 0.5)), 0), INT_MAX))
    return float(numpy.float32(value))


class Constant:
    """An input with one value at every frame, as the property holds it."""

    def __init__(self, value):
        self.key = ("constant", float(value))
        self.value = float(value)

    def column(self, kind, first, last):
        return numpy.full(max(last - first + 1, 0), self.value)


class Curve:
    """An input read from a curve: `key` equal for equal curves, `evaluate(frame)`."""

    def __init__(self, key, evaluate):
        self.key = ("curve", key)
        self.evaluate = evaluate

    def column(self, kind, first, last):
        return numpy.array([held(kind, self.evaluate(f)) for f in range(first, last + 1)],
                           dtype=numpy.float64)


class FrameInputs:
    """The rows of frames start, start + 1, ... for one tree, kept as far as
    any update asked for them."""

    def __init__(self, kinds):
        self.kinds = tuple(kinds)
        self.start = None
        self.keys = (None,) * len(self.kinds)
        self._rows = numpy.empty((0, len(self.kinds)), dtype=numpy.float64)
        self.count = 0  # rows computed

    def rows(self, n):
        """The first n rows (computed by an update to at least n)."""
        return self._rows[:n]

    def update(self, start, last, sources):
        """Brings the rows to frames start..last with one source an input.
        Returns (n, changed): the rows of start..last are rows(n); `changed`
        is None when every row computed before is as it was, else the first
        row that differs (every row after it may)."""
        n = max(last - start + 1, 0)
        keys = tuple(s.key for s in sources)
        changed = None if self.start == start or not self.count else 0
        if start != self.start:
            self.start, self.count, self.keys = start, 0, (None,) * len(self.kinds)
        for k, (source, key) in enumerate(zip(sources, keys)):
            if key == self.keys[k] or not self.count:
                continue
            column = source.column(self.kinds[k], start, start + self.count - 1)
            differ = numpy.flatnonzero(column.view(numpy.uint64)
                                       != self._rows[:self.count, k].view(numpy.uint64))
            if len(differ):
                changed = int(differ[0]) if changed is None else min(changed, int(differ[0]))
            self._rows[:self.count, k] = column
        self.keys = keys
        if n > self.count:
            if n > len(self._rows):  # doubling, so a step costs one row
                grown = numpy.empty((max(n, 2 * len(self._rows)), len(self.kinds)))
                grown[:self.count] = self._rows[:self.count]
                self._rows = grown
            for k, source in enumerate(sources):
                self._rows[self.count:n, k] = source.column(self.kinds[k], start + self.count,
                                                            start + n - 1)
            self.count = n
        return n, changed
