"""Timelines in the program's format and their play through the library's
reader and player."""

import ctypes
import os

from . import _abi
from ._library import check, library
from ._node import Node
from ._owner import Owner
from ._step import step_of


class Timeline(Owner):
    """A timeline in the program's format, checked whole when made.

    ``Timeline(text=...)`` or ``Timeline(path=...)``; a bad line raises
    TimelineError (with ``line`` and ``reason``), an unreadable file OSError,
    a path holding a NUL ValueError. ``len()`` is its steps; ``executions``
    how many of them execute; iterating it gives each ``Step`` in order, read
    by the library's reader: every iteration (and every ``play``) has a
    cursor of its own, so nested loops, ``zip(t, t)`` and two plays at once
    each see every step. ``close()`` ends the iterations still going: their
    next step raises ValueError.
    """

    _free = "tarvelin_timeline_free"
    _what = "timeline"

    def __init__(self, text=None, path=None):
        lib = library()
        Owner.__init__(self, lib)
        self._cursors = set()  # the handles of the iterations going on
        handle = ctypes.c_void_p()
        if (text is None) == (path is None):
            raise TypeError("Timeline() takes one of text and path")
        if path is not None:
            name = os.fspath(path)
            if isinstance(name, str):
                name = name.encode("utf-8", "surrogateescape")
            if b"\0" in name:
                raise ValueError("embedded null byte")  # as open() says
            check(lib.tarvelin_timeline_read(name, ctypes.byref(handle)), None)
        else:
            if isinstance(text, str):
                text = text.encode("utf-8", "surrogateescape")
            if not isinstance(text, (bytes, bytearray)):
                raise TypeError("a timeline's text is str or bytes, not %s" % type(text).__name__)
            data = bytes(text)
            check(lib.tarvelin_timeline_parse(data, len(data), ctypes.byref(handle)), "<text>")
        self._handle = handle
        steps, executions = ctypes.c_size_t(), ctypes.c_size_t()
        self._call(lib.tarvelin_timeline_steps, "timeline", ctypes.byref(steps), ctypes.byref(executions))
        self._steps = steps.value
        self.executions = executions.value

    def __len__(self):
        return self._steps

    def _cursor(self):
        """A new cursor at the first step, freed when the timeline closes."""
        handle = ctypes.c_void_p()
        self._call(self._lib.tarvelin_timeline_cursor, "timeline", ctypes.byref(handle))
        self._cursors.add(handle.value)
        return handle.value

    def _next(self, cursor, step):
        """The cursor's next step into `step`; False at the end."""
        with self._lock:
            if cursor not in self._cursors:
                raise ValueError("the timeline is closed")
            return check(self._lib.tarvelin_cursor_next(cursor, ctypes.byref(step)), "timeline") != _abi.STATUS_DONE

    def _end(self, cursor):
        with self._lock:
            if cursor in self._cursors:
                self._cursors.discard(cursor)
                self._lib.tarvelin_cursor_free(cursor)

    def _closing(self):
        for cursor in self._cursors:
            self._lib.tarvelin_cursor_free(cursor)
        self._cursors.clear()

    def __iter__(self):
        return self._steps_from(self._cursor())

    def _steps_from(self, cursor):
        try:
            step = _abi.Step()
            while self._next(cursor, step):
                yield step_of(step)
        finally:
            self._end(cursor)


def _timeline_of(path_or_text):
    if isinstance(path_or_text, Timeline):
        return path_or_text
    if isinstance(path_or_text, (bytes, bytearray)):
        return Timeline(text=path_or_text)
    if isinstance(path_or_text, str):
        # text is told from a path by its line break: a one-line text ends with one
        if "\n" in path_or_text:
            return Timeline(text=path_or_text)
        return Timeline(path=path_or_text)
    if isinstance(path_or_text, os.PathLike):
        return Timeline(path=path_or_text)
    raise TypeError(
        "play() takes a path, a timeline's text (str with a line break, or bytes) or a "
        "Timeline, not %s" % type(path_or_text).__name__
    )


def play(path_or_text, node=None):
    """Replays a timeline through the library's timeline reader and player,
    the very rules of ``tarvelin play --node core``: a generator yielding each
    execution's list, a read-only (N, 4) float32 view.

    `path_or_text` is a file's path (str or os.PathLike), the timeline's text
    (bytes, or a str holding a line break), or a Timeline. The whole timeline
    is read and checked by the call itself, before anything runs: a bad line
    raises TimelineError, an unreadable file OSError, a wrong argument
    TypeError, a closed Timeline or Node ValueError. With `node` the steps are
    applied to that node (started first unless the timeline starts it);
    otherwise to a new one. Each play has a cursor of its own.
    """
    if node is not None and not isinstance(node, Node):
        raise TypeError("play() plays into a tarvelin.Node, not %s" % type(node).__name__)
    timeline = _timeline_of(path_or_text)
    if node is None:
        node = Node()  # freed when the last view of it goes
    node._use()  # a closed node is refused now, not at the first step
    return _played(timeline, timeline._cursor(), node)


def _played(timeline, cursor, node):
    lib = node._lib
    try:
        step = _abi.Step()
        while timeline._next(cursor, step):
            with node._lock:
                node._call(lib.tarvelin_node_apply, "play", ctypes.byref(step))
                if step.kind == _abi.STEP_EXECUTE:
                    entries = node.list
                else:
                    continue
            yield entries
    finally:
        timeline._end(cursor)
