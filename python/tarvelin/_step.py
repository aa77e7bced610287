"""One step of a timeline, as the package gives it and Node.apply takes it."""

import collections

import numpy

from . import _abi, _library


def step_line(line):
    """A step's line as the library holds it: an int from 0 to 2**64 - 1."""
    if isinstance(line, (bool, numpy.bool_)) or not isinstance(line, (int, numpy.integer)):
        raise TypeError("a step's line is an int, not %s" % type(line).__name__)
    if not 0 <= line <= _abi.MAX_COUNT:
        raise ValueError("a step's line is from 0 to 2**64 - 1, not %d" % line)
    return int(line)


class Step(collections.namedtuple("Step", "kind line inputs")):
    """One step of a timeline: ``kind`` "execute" or a hook's name (start,
    enable, disable or stop); ``line`` where it stands, 1-based (an int from 0
    to 2**64 - 1); ``inputs`` for an execution the five input values in port
    order (addLevel, removeLevel, aperture, growDelay, numDiv), else None."""

    __slots__ = ()

    def __new__(cls, kind, line, inputs):
        return super().__new__(cls, kind, step_line(line), inputs)


def step_of(step):
    """The Step a tarvelin_step holds."""
    i = step.inputs
    inputs = (
        (bool(i.add_level), bool(i.remove_level), i.aperture, i.delay, i.num_div)
        if step.kind == _abi.STEP_EXECUTE
        else None
    )
    return Step(_library.STEP_NAMES[step.kind], step.line, inputs)
