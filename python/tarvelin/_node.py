"""The node, its inputs and hooks, the checkpoints of its state, and the
views of what it publishes."""

import ctypes

import numpy

from . import _abi, _library
from ._library import check, library
from ._owner import Owner
from ._step import Step, step_line


def _readonly_view(pointer, count, shape, dtype, owner):
    """A read-only numpy array over `count` items of library memory, keeping
    `owner` alive while the array is."""
    if count == 0:
        a = numpy.zeros(shape, dtype=dtype)
    else:
        ctype = numpy.ctypeslib.as_ctypes_type(numpy.dtype(dtype))
        buffer = ctypes.cast(pointer, ctypes.POINTER(ctype * count)).contents
        buffer._tarvelin_owner = owner  # the memory's owner lives while a view does
        # over a read-only buffer, so that no one can make the view writeable
        a = numpy.frombuffer(memoryview(buffer).cast("B").toreadonly(), dtype=dtype).reshape(shape)
    a.flags.writeable = False
    return a


def _readonly_copy(pointer, count, shape, dtype):
    """A read-only numpy array of its own holding `count` items copied from
    library memory."""
    if count == 0:
        a = numpy.zeros(shape, dtype=dtype)
    else:
        ctype = numpy.ctypeslib.as_ctypes_type(numpy.dtype(dtype))
        buffer = ctypes.cast(pointer, ctypes.POINTER(ctype * count)).contents
        a = numpy.array(numpy.frombuffer(buffer, dtype=dtype).reshape(shape))
    a.flags.writeable = False
    return a


class _HeldList:
    """A list the node published, held in the library (tarvelin_node_hold_list):
    its entries stay as they are while this object lives, as the node's later
    lists are written elsewhere; freed with it. No copy is made: holding costs
    only that the node's next regeneration, while the hold lives, writes into
    room of its own."""

    def __init__(self, node):
        self._lib = node._lib
        self._handle = None
        handle = ctypes.c_void_p()
        node._call(self._lib.tarvelin_node_hold_list, "list", ctypes.byref(handle))
        self._handle = handle
        self.entries = ctypes.POINTER(ctypes.c_float)()
        n = ctypes.c_size_t()
        check(self._lib.tarvelin_list_entries(handle, ctypes.byref(self.entries), ctypes.byref(n)), "list")
        self.count = n.value

    def __del__(self):
        if self._handle is not None:
            try:
                self._lib.tarvelin_list_free(self._handle)
            except Exception:  # noqa: BLE001 - at interpreter exit the library may be gone
                pass
            self._handle = None


def list_view(node):
    """What the node's last execution published, as Node.list gives it."""
    held = _HeldList(node)
    return _readonly_view(held.entries, held.count * 4, (held.count, 4), numpy.float32, held)


def _input_property(display_name, member, kind):
    def get(self):
        return getattr(self._inputs, member)

    def set_(self, value):
        if kind == "boolean":
            if not isinstance(value, (bool, numpy.bool_)):
                raise TypeError("%s is a bool, not %s" % (display_name, type(value).__name__))
            value = bool(value)
        elif kind == "real":
            if isinstance(value, (bool, numpy.bool_)) or not isinstance(
                value, (int, float, numpy.integer, numpy.floating)
            ):
                raise TypeError("%s is a number, not %s" % (display_name, type(value).__name__))
            try:
                value = float(value)
            except OverflowError:
                raise ValueError("%s must be a float, %d is too large for one" % (display_name, value)) from None
        else:
            if isinstance(value, (bool, numpy.bool_)) or not isinstance(
                value, (int, numpy.integer)
            ):
                raise TypeError(
                    "%s is an int from 0 to 2**64 - 1, not %s" % (display_name, type(value).__name__)
                )
            value = int(value)
            if not 0 <= value <= _abi.MAX_COUNT:
                raise ValueError("%s must be from 0 to 2**64 - 1, not %d" % (display_name, value))
        with self._lock:
            setattr(self._inputs, member, value)

    return property(get, set_, doc="The %s input port (%s)." % (display_name, kind))


# the inputs' display names in port order, from the port table when the
# library is loaded (_name_inputs)
INPUT_NAMES = ()


def _name_inputs(lib):
    """Node's input attributes, made from the port table: input k is the port
    of index k and the member k of tarvelin_inputs."""
    global INPUT_NAMES
    names = []
    for (member, _), port in zip(_abi.Inputs._fields_, _library.INPUT_PORTS):
        name = port.display_name.decode()
        setattr(Node, name, _input_property(name, member, _abi.PORT_KINDS[port.kind]))
        names.append(name)
    INPUT_NAMES = tuple(names)


class Node(Owner):
    """One node: its five inputs, its hooks and what it publishes.

    ``Node(**inputs)`` starts from the inputs that grow the default tree
    (addLevel False, removeLevel False, aperture 0.5, growDelay 1.0,
    numDiv 3); keyword arguments named by display name set others. The node is
    not started: call ``start()`` first (``play`` does it for a timeline).
    The node holds about 62 MB; ``close()`` (or ``with``) frees it at once.
    """

    def __init__(self, **inputs):
        lib = library()
        Owner.__init__(self, lib)
        handle = ctypes.c_void_p()
        check(lib.tarvelin_node_make(ctypes.byref(handle)), "Node()")
        self._handle = handle
        self._inputs = _abi.Inputs()
        check(lib.tarvelin_default_inputs(ctypes.byref(self._inputs)), "Node()")
        for name, value in inputs.items():
            if name not in INPUT_NAMES:
                raise TypeError(
                    "Node() has no input %r (the inputs: %s)" % (name, ", ".join(INPUT_NAMES))
                )
            setattr(self, name, value)

    # The five inputs, in port order, are properties named by the ports'
    # display names, set on the class when the library is loaded
    # (_name_inputs).

    _free = "tarvelin_node_free"
    _what = "node"

    @property
    def inputs(self):
        """The five inputs as a dict, by display name, in port order."""
        return {name: getattr(self, name) for name in INPUT_NAMES}

    def _hook(self, call, kind):
        self._call(call, _library.STEP_NAMES[kind])

    def start(self):
        """The start hook: resets the tree; the list is empty."""
        self._hook(self._lib.tarvelin_node_start, _abi.STEP_START)

    def enable(self):
        """The enable hook: nothing changes."""
        self._hook(self._lib.tarvelin_node_enable, _abi.STEP_ENABLE)

    def disable(self):
        """The disable hook: the list is empty; the tree is left as it is."""
        self._hook(self._lib.tarvelin_node_disable, _abi.STEP_DISABLE)

    def stop(self):
        """The stop hook: nothing changes."""
        self._hook(self._lib.tarvelin_node_stop, _abi.STEP_STOP)

    def apply(self, step):
        """Applies one timeline ``Step`` as ``tarvelin play`` does (a node never
        started is started before any step that is not a start); an
        execution sets the node's inputs to the step's first. Returns
        ``list`` after an execution, else None."""
        if not isinstance(step, Step):
            raise TypeError("apply() takes a tarvelin.Step, not %s" % type(step).__name__)
        kinds = {name: kind for kind, name in _library.STEP_NAMES.items()}
        if step.kind not in kinds:
            raise ValueError("a step's kind is one of %s, not %r" % (", ".join(kinds), step.kind))
        execute = step.kind == "execute"
        if execute:
            if step.inputs is None or len(step.inputs) != len(INPUT_NAMES):
                raise ValueError("an execution's inputs are five values in port order")
        c = _abi.Step()
        c.kind = kinds[step.kind]
        c.line = step_line(step.line)
        with self._lock:
            if execute:
                before = _abi.Inputs.from_buffer_copy(self._inputs)
                try:
                    for name, value in zip(INPUT_NAMES, step.inputs):
                        setattr(self, name, value)
                except (TypeError, ValueError):
                    self._inputs = before  # all five or none
                    raise
            c.inputs = self._inputs
            self._call(self._lib.tarvelin_node_apply, "apply", ctypes.byref(c))
            return self.list if execute else None

    def checkpoint(self):
        """The node's state now, as a ``Checkpoint`` to ``restore`` later
        (into this node or another): what its later executions depend on,
        the inputs it last sampled included (not the attributes' values)."""
        handle = ctypes.c_void_p()
        self._call(self._lib.tarvelin_node_save, "checkpoint", ctypes.byref(handle))
        return Checkpoint(self._lib, handle)

    def restore(self, checkpoint):
        """Puts a ``Checkpoint``'s state into this node: its executions then
        publish, bit for bit, what the saved node's would have; ``list`` and
        the other queries answer as it did. ``executions`` is left alone. The
        five input attributes are left as they are (set them for the next
        ``execute()``)."""
        if not isinstance(checkpoint, Checkpoint):
            raise TypeError("restore() takes a tarvelin.Checkpoint, not %s" % type(checkpoint).__name__)
        with checkpoint._lock:  # not closed while it is restored
            self._call(self._lib.tarvelin_node_restore, "restore", checkpoint._use())

    def execute(self):
        """One execution with the current inputs; returns ``list``."""
        with self._lock:
            self._call(self._lib.tarvelin_node_execute, "execute", ctypes.byref(self._inputs))
            return self.list

    @property
    def list(self):
        """What the last execution published: a read-only (N, 4) float32 view
        of the library's memory (no copy) that keeps its values for as long as
        it lives, whatever the node does afterwards (see ``_HeldList``). Only
        an execution publishes, as in the host: after ``start()`` or
        ``disable()`` this is still the last execution's list until the next
        ``execute()``."""
        return list_view(self)

    @property
    def segments(self):
        """The list as (N/2, 2, 4): per segment its child end, then its parent end."""
        a = self.list
        return a.reshape(len(a) // 2, 2, 4)

    @property
    def regenerated(self):
        """Whether the last execution regenerated the tree."""
        out = ctypes.c_bool()
        self._call(self._lib.tarvelin_node_regenerated, "regenerated", ctypes.byref(out))
        return bool(out.value)

    @property
    def levels(self):
        """The levels the list shows, root included: the node's own count,
        whatever numDiv is set since they grew (1 for the root alone); 0 before
        a level and after a disable."""
        out = ctypes.c_int32()
        self._call(self._lib.tarvelin_node_levels, "levels", ctypes.byref(out))
        return out.value

    @property
    def executions(self):
        """Executions since the node was made."""
        out = ctypes.c_uint64()
        self._call(self._lib.tarvelin_node_executions, "executions", ctypes.byref(out))
        return out.value

    @property
    def entry_levels(self):
        """The level of each entry's segment (1 to 12): a read-only (N,) uint8
        array of its own."""
        p = ctypes.POINTER(ctypes.c_uint8)()
        n = ctypes.c_size_t()
        with self._lock:
            self._call(self._lib.tarvelin_node_entry_levels, "entry_levels", ctypes.byref(p), ctypes.byref(n))
            return _readonly_copy(p, n.value, (n.value,), numpy.uint8)

    def tubes(self, sides=None, radius=None):
        """The tube mesh of ``--glb --tubes`` for the list: (positions (V, 3)
        float32, normals (V, 3) float32, triangles (T, 3) uint32), read-only
        arrays of their own. ``sides`` is an int from ``min_tube_sides`` to
        ``max_tube_sides`` of ``limits()`` (3 to 24), ``radius`` a real number
        above 0, at most 1 (times a segment's length); None, either takes the
        library's default, ``tube_sides`` and ``tube_radius`` (6 and 0.045)."""
        limits = _tube_limits(self._lib)
        sides = limits.tube_sides if sides is None else sides
        radius = limits.tube_radius if radius is None else radius
        fewest, most = limits.min_tube_sides, limits.max_tube_sides
        if isinstance(sides, bool) or not isinstance(sides, (int, numpy.integer)):
            raise TypeError("sides is an int from %d to %d, not %s" % (fewest, most, type(sides).__name__))
        if not fewest <= sides <= most:
            raise ValueError("sides must be from %d to %d, not %d" % (fewest, most, sides))
        if isinstance(radius, (bool, numpy.bool_)) or not isinstance(
            radius, (int, float, numpy.integer, numpy.floating)
        ):
            raise TypeError("radius is a number, not %s" % type(radius).__name__)
        if not 0 < radius <= 1:
            raise ValueError("radius must be above 0 and at most 1, not %r" % radius)
        m = _abi.Mesh()
        with self._lock:
            self._call(self._lib.tarvelin_node_tubes, "tubes", int(sides), float(radius), ctypes.byref(m))
            v, i = m.vertex_count, m.index_count
            return (
                _readonly_copy(m.positions, v * 3, (v, 3), numpy.float32),
                _readonly_copy(m.normals, v * 3, (v, 3), numpy.float32),
                _readonly_copy(m.indices, i, (i // 3, 3), numpy.uint32),
            )


def _tube_limits(lib):
    out = _abi.Limits()
    check(lib.tarvelin_limits(ctypes.byref(out)), "tubes")
    return out


class Checkpoint(Owner):
    """A node's state saved by ``Node.checkpoint()``, immutable, independent
    of the node (it outlives it). ``bytes`` is all it holds, ``list_bytes``
    of which its list and the list's index pairs (about 32 MB at 13 levels);
    checkpoints saved in a row from one node with no change of its list
    share one copy of it, and have the same ``list_id``. ``close()`` (or
    ``with``) frees it at once."""

    def __init__(self, lib, handle):
        Owner.__init__(self, lib)
        self._handle = handle
        info = _abi.CheckpointInfo()
        check(lib.tarvelin_checkpoint_size(handle, ctypes.byref(info)), "checkpoint")
        self.bytes = info.bytes
        self.list_bytes = info.list_bytes
        self.list_id = info.list_id

    _free = "tarvelin_checkpoint_free"
    _what = "checkpoint"


_library.on_load(_name_inputs)
