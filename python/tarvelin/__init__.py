"""tarvelin: the branching-tree node from Python, over libtarvelin's C interface.

Pure Python on ``ctypes`` and numpy: no compiled extension, so one copy works
in every Python 3 from 3.8 up, Blender's included.

A node grows and prunes a tree one level per execution and publishes its
segments as an ordered list of entries (x, y, z, w), two per segment, child
end first::

    import tarvelin

    node = tarvelin.Node()          # the inputs that grow the default tree
    node.start()
    node.addLevel = True
    for _ in range(9):
        node.execute()
    node.list                       # (N, 4) float32, read-only, the library's memory
    node.segments                   # (N/2, 2, 4): child end, parent end

    for n, entries in enumerate(tarvelin.play("session.tl"), 1):
        print(tarvelin.trace_line(n, entries))   # the lines of `tarvelin play --trace`

The five inputs are attributes named by the ports' display names, in port
order: ``addLevel`` and ``removeLevel`` (bool), ``aperture`` (radians) and
``growDelay`` (float), ``numDiv`` (an int from 0 to 2**64 - 1; above 3 acts
as 3). The hooks are the methods ``start``, ``enable``, ``disable`` and
``stop``; an execution before the first start raises ``NotStartedError``.
A list view keeps its values for as long as it lives (later executions,
``restore``, ``close()`` and the node's end leave it as it is), with no copy:
keep as many as you like. The calls on one node are serialised (a
lock a node): threads may share one; distinct nodes run in parallel. ``node.checkpoint()`` saves the node's
state and ``node.restore(cp)`` puts it back, into it or another node, for a
host that scrubs a timeline without replaying it from the start.

The library is the file the environment variable ``TARVELIN_LIBRARY`` names
when it is set, else ``libtarvelin.so.0`` (``libtarvelin.0.dylib`` on macOS,
``tarvelin.dll`` on Windows) in this package's own folder, where
``cmake --install`` puts it; it is loaded at the first use, and
``LibraryNotFoundError`` (an ImportError) says where it was looked for.

Errors: ``TypeError`` and ``ValueError`` for an input of the wrong type or
out of its port's range (and any argument of a wrong type or value), ``NotStartedError`` for an execution before the first
start, ``TimelineError`` (a ValueError) for a bad timeline line, ``OSError``
for a timeline file that cannot be read, ``TarvelinError`` for anything else
the library refuses.
"""

import collections
import ctypes
import os
import sys
import threading

import numpy

__all__ = [
    "Node",
    "Checkpoint",
    "play",
    "Timeline",
    "Step",
    "digest",
    "trace_line",
    "ports",
    "limits",
    "library_version",
    "TarvelinError",
    "NotStartedError",
    "TimelineError",
    "LibraryNotFoundError",
]

# --- errors ----------------------------------------------------------------


class TarvelinError(Exception):
    """A call into libtarvelin failed: ``status`` is the library's code,
    ``name`` its name (``"TARVELIN_ERROR_..."``)."""

    def __init__(self, message, status=None, name=None):
        super().__init__(message)
        self.status = status
        self.name = name


class NotStartedError(TarvelinError):
    """An execution before the node's first start."""


class TimelineError(TarvelinError, ValueError):
    """A timeline's line is wrong: ``line`` (1-based) and ``reason``, as
    ``tarvelin play`` reports them."""

    def __init__(self, message, status=None, name=None, line=0, reason=""):
        super().__init__(message, status, name)
        self.line = line
        self.reason = reason


class LibraryNotFoundError(ImportError):
    """libtarvelin was found neither through TARVELIN_LIBRARY nor next to the
    package."""


# --- the library -------------------------------------------------------------

_STATUS_OK = 0
_STATUS_DONE = 1
_STATUS_NOT_STARTED = -2
_STATUS_TIMELINE = -5
_STATUS_FILE = -6

# tarvelin_step_kind: an execution, then the hooks in hook order (hook k is
# _STEP_START + k)
_STEP_EXECUTE = 0
_STEP_START = 1
_STEP_ENABLE = 2
_STEP_DISABLE = 3
_STEP_STOP = 4
# step kind -> its name; the hooks' names are added from the library's hook
# table when it is loaded (_name_from_tables)
_STEP_NAMES = {_STEP_EXECUTE: "execute"}

_PORT_KINDS = {0: "boolean", 1: "real", 2: "count", 3: "structure"}


class _Inputs(ctypes.Structure):
    _fields_ = [
        ("add_level", ctypes.c_bool),
        ("remove_level", ctypes.c_bool),
        ("aperture", ctypes.c_double),
        ("delay", ctypes.c_double),
        ("num_div", ctypes.c_uint64),
    ]


class _Port(ctypes.Structure):
    _fields_ = [
        ("key", ctypes.c_char_p),
        ("display_name", ctypes.c_char_p),
        ("field", ctypes.c_char_p),
        ("kind", ctypes.c_int),
        ("default_value", ctypes.c_double),
        ("minimum", ctypes.c_double),
        ("maximum", ctypes.c_double),
        ("step", ctypes.c_double),
    ]


class _Step(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("line", ctypes.c_uint64),
        ("inputs", _Inputs),
    ]


class _Limits(ctypes.Structure):
    _fields_ = [
        ("taper", ctypes.c_double),
        ("level_count", ctypes.c_int32),
        ("max_divisions", ctypes.c_int32),
        ("list_capacity", ctypes.c_size_t),
        ("max_tube_sides", ctypes.c_int32),
    ]


class _CheckpointInfo(ctypes.Structure):
    _fields_ = [
        ("bytes", ctypes.c_size_t),
        ("list_bytes", ctypes.c_size_t),
        ("list_id", ctypes.c_uint64),
    ]


class _Mesh(ctypes.Structure):
    _fields_ = [
        ("positions", ctypes.POINTER(ctypes.c_float)),
        ("normals", ctypes.POINTER(ctypes.c_float)),
        ("indices", ctypes.POINTER(ctypes.c_uint32)),
        ("vertex_count", ctypes.c_size_t),
        ("index_count", ctypes.c_size_t),
    ]


def _library_names():
    if sys.platform == "darwin":
        return ["libtarvelin.0.dylib", "libtarvelin.dylib"]
    if sys.platform.startswith("win"):
        return ["tarvelin.dll"]
    return ["libtarvelin.so.0", "libtarvelin.so"]


def _package_folder():
    return os.path.dirname(os.path.abspath(__file__))


def _load():
    """The library: the file TARVELIN_LIBRARY names when it is set, else the
    one in this package's folder."""
    named = os.environ.get("TARVELIN_LIBRARY")
    here = _package_folder()
    paths = [named] if named else [os.path.join(here, name) for name in _library_names()]
    tried = []
    for path in paths:
        if not os.path.exists(path):
            tried.append("%s: no such file" % path)
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            tried.append("%s: %s" % (path, e))
    raise LibraryNotFoundError(
        "libtarvelin could not be loaded (%s). The package looks for %s in its own folder, %s, "
        "or for the file the environment variable TARVELIN_LIBRARY names%s."
        % (
            "; ".join(tried),
            _library_names()[0],
            here,
            " (now %r)" % named if named else " (not set)",
        )
    )


_lib = None


def _library():
    """The loaded library, its functions declared; loaded at the first use."""
    global _lib
    if _lib is not None:
        return _lib
    lib = _load()
    c = ctypes
    node_p = c.c_void_p
    status = c.c_int
    decl = {
        "tarvelin_version": (c.c_uint, []),
        "tarvelin_version_string": (c.c_char_p, []),
        "tarvelin_status_name": (c.c_char_p, [status]),
        "tarvelin_status_message": (c.c_char_p, [status]),
        "tarvelin_last_error": (c.c_char_p, []),
        "tarvelin_last_error_line": (c.c_uint64, []),
        "tarvelin_port_count": (c.c_size_t, []),
        "tarvelin_port_info": (status, [c.c_size_t, c.POINTER(_Port)]),
        "tarvelin_port_description": (status, [c.c_size_t, c.POINTER(c.c_char_p)]),
        "tarvelin_hook_count": (c.c_size_t, []),
        "tarvelin_hook_name": (status, [c.c_size_t, c.POINTER(c.c_char_p)]),
        "tarvelin_default_inputs": (status, [c.POINTER(_Inputs)]),
        "tarvelin_limits": (status, [c.POINTER(_Limits)]),
        "tarvelin_node_save": (status, [node_p, c.POINTER(c.c_void_p)]),
        "tarvelin_node_restore": (status, [node_p, c.c_void_p]),
        "tarvelin_checkpoint_free": (None, [c.c_void_p]),
        "tarvelin_checkpoint_size": (status, [c.c_void_p, c.POINTER(_CheckpointInfo)]),
        "tarvelin_node_make": (status, [c.POINTER(node_p)]),
        "tarvelin_node_free": (None, [node_p]),
        "tarvelin_node_start": (status, [node_p]),
        "tarvelin_node_enable": (status, [node_p]),
        "tarvelin_node_disable": (status, [node_p]),
        "tarvelin_node_stop": (status, [node_p]),
        "tarvelin_node_execute": (status, [node_p, c.POINTER(_Inputs)]),
        "tarvelin_node_list": (
            status,
            [node_p, c.POINTER(c.POINTER(c.c_float)), c.POINTER(c.c_size_t)],
        ),
        "tarvelin_node_hold_list": (status, [node_p, c.POINTER(c.c_void_p)]),
        "tarvelin_list_entries": (
            status,
            [c.c_void_p, c.POINTER(c.POINTER(c.c_float)), c.POINTER(c.c_size_t)],
        ),
        "tarvelin_list_free": (None, [c.c_void_p]),
        "tarvelin_node_regenerated": (status, [node_p, c.POINTER(c.c_bool)]),
        "tarvelin_node_levels": (status, [node_p, c.POINTER(c.c_int32)]),
        "tarvelin_node_executions": (status, [node_p, c.POINTER(c.c_uint64)]),
        "tarvelin_node_entry_levels": (
            status,
            [node_p, c.POINTER(c.POINTER(c.c_uint8)), c.POINTER(c.c_size_t)],
        ),
        "tarvelin_digest": (
            status,
            [c.POINTER(c.c_float), c.c_size_t, c.POINTER(c.c_uint64)],
        ),
        "tarvelin_timeline_parse": (
            status,
            [c.c_char_p, c.c_size_t, c.POINTER(c.c_void_p)],
        ),
        "tarvelin_timeline_read": (status, [c.c_char_p, c.POINTER(c.c_void_p)]),
        "tarvelin_timeline_free": (None, [c.c_void_p]),
        "tarvelin_timeline_steps": (
            status,
            [c.c_void_p, c.POINTER(c.c_size_t), c.POINTER(c.c_size_t)],
        ),
        "tarvelin_timeline_rewind": (status, [c.c_void_p]),
        "tarvelin_timeline_next": (status, [c.c_void_p, c.POINTER(_Step)]),
        "tarvelin_timeline_cursor": (status, [c.c_void_p, c.POINTER(c.c_void_p)]),
        "tarvelin_cursor_next": (status, [c.c_void_p, c.POINTER(_Step)]),
        "tarvelin_cursor_free": (None, [c.c_void_p]),
        "tarvelin_node_apply": (status, [node_p, c.POINTER(_Step)]),
        "tarvelin_node_play": (status, [node_p, c.c_void_p, c.POINTER(_Step)]),
        "tarvelin_node_tubes": (
            status,
            [node_p, c.c_int, c.c_float, c.POINTER(_Mesh)],
        ),
    }
    for name, (restype, argtypes) in decl.items():
        try:
            f = getattr(lib, name)
        except AttributeError:
            raise LibraryNotFoundError(
                "%s is not libtarvelin %s: it has no %s" % (lib._name, _library_names()[0], name)
            ) from None
        f.restype = restype
        f.argtypes = argtypes
    _lib = lib
    try:
        _name_from_tables(lib)
    except BaseException:
        _lib = None
        raise
    return lib


def _port_info(lib, k):
    p = _Port()
    _check(lib.tarvelin_port_info(k, ctypes.byref(p)), "port %d" % k)
    return p


def _name_from_tables(lib):
    """Names the hooks' step kinds and makes Node's input attributes from the
    library's hook and port tables, once, when the library is loaded: input
    k is the port of index k and the member k of tarvelin_inputs."""
    global _INPUT_NAMES
    for k in range(lib.tarvelin_hook_count()):
        name = ctypes.c_char_p()
        _check(lib.tarvelin_hook_name(k, ctypes.byref(name)), "hook %d" % k)
        _STEP_NAMES[_STEP_START + k] = name.value.decode()
    names = []
    for k, (member, _) in enumerate(_Inputs._fields_):
        p = _port_info(lib, k)
        name = p.display_name.decode()
        setattr(Node, name, _input_property(name, member, _PORT_KINDS[p.kind]))
        names.append(name)
    _INPUT_NAMES = tuple(names)


def _check(status, what):
    """Raises the exception a failed status calls for."""
    if status in (_STATUS_OK, _STATUS_DONE):
        return status
    lib = _library()
    name = lib.tarvelin_status_name(status).decode()
    detail = lib.tarvelin_last_error().decode("utf-8", "replace")
    detail = detail or lib.tarvelin_status_message(status).decode()
    if what is None or detail.startswith(what + ":"):  # it names what it is about
        message = detail
    else:
        message = "%s%s%s" % (what, ":" if status == _STATUS_TIMELINE else ": ", detail)
    if status == _STATUS_NOT_STARTED:
        raise NotStartedError(message, status, name)
    if status == _STATUS_TIMELINE:
        line = int(lib.tarvelin_last_error_line())
        reason = detail.split("%d: " % line, 1)[-1]
        raise TimelineError(message, status, name, line, reason)
    if status == _STATUS_FILE:
        raise OSError(detail)  # "NAME: reason" already
    raise TarvelinError(message, status, name)


def library_version():
    """The library's version as text, "0.1.0"."""
    return _library().tarvelin_version_string().decode()


def ports():
    """The patch's ports in port order, from the core's port table: one dict a
    port with ``key``, ``display_name``, ``field`` (the timeline's name),
    ``kind`` ("boolean", "real", "count", "structure"), ``default``,
    ``minimum`` and ``maximum`` (the usual range a control offers),
    ``step`` (a control's step in it, 0 for a switch) and ``description``
    (what the port does, a sentence for a tooltip)."""
    lib = _library()
    out = []
    for k in range(lib.tarvelin_port_count()):
        p = _port_info(lib, k)
        description = ctypes.c_char_p()
        _check(lib.tarvelin_port_description(k, ctypes.byref(description)), "port %d" % k)
        out.append(
            {
                "key": p.key.decode(),
                "display_name": p.display_name.decode(),
                "field": p.field.decode(),
                "kind": _PORT_KINDS.get(p.kind, "unknown"),
                "default": p.default_value,
                "minimum": p.minimum,
                "maximum": p.maximum,
                "step": p.step,
                "description": description.value.decode(),
            }
        )
    return out


def limits():
    """The core's limits: ``taper`` (a level's length over its parent's,
    0.70710677, the tubes' narrowing from a segment's parent end to its child
    end), ``level_count`` (13, root included), ``max_divisions`` (3: numDiv
    above it acts as it), ``list_capacity`` (1594320 entries) and
    ``max_tube_sides`` (24)."""
    out = _Limits()
    _check(_library().tarvelin_limits(ctypes.byref(out)), "limits")
    return {name: getattr(out, name) for name, _ in _Limits._fields_}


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
        _check(self._lib.tarvelin_list_entries(handle, ctypes.byref(self.entries), ctypes.byref(n)), "list")
        self.count = n.value

    def __del__(self):
        if self._handle is not None:
            try:
                self._lib.tarvelin_list_free(self._handle)
            except Exception:  # noqa: BLE001 - at interpreter exit the library may be gone
                pass
            self._handle = None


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


def digest(entries):
    """The 64-bit FNV-1a digest of an (N, 4) float32 list as ``tarvelin play
    --trace`` writes it: 16 lowercase hexadecimal digits."""
    a = numpy.ascontiguousarray(entries, dtype=numpy.float32)
    if a.ndim != 2 or a.shape[1] != 4:
        raise ValueError("a list is (N, 4) float32, not of shape %s" % (a.shape,))
    out = ctypes.c_uint64()
    p = a.ctypes.data_as(ctypes.POINTER(ctypes.c_float)) if len(a) else None
    _check(_library().tarvelin_digest(p, len(a), ctypes.byref(out)), "digest")
    return "%016x" % out.value


def trace_line(n, entries):
    """One line of ``tarvelin play --trace`` for execution `n`: "N ENTRIES DIGEST"."""
    return "%d %d %s" % (n, len(entries), digest(entries))


# --- the node ------------------------------------------------------------------

_MAX_COUNT = 2**64 - 1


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
            if not 0 <= value <= _MAX_COUNT:
                raise ValueError("%s must be from 0 to 2**64 - 1, not %d" % (display_name, value))
        with self._lock:
            setattr(self._inputs, member, value)

    return property(get, set_, doc="The %s input port (%s)." % (display_name, kind))


class _Owner:
    """What owns one object of the library: ``close()`` frees it once (with
    the library's function named by ``_free``), and so do ``with`` and the
    garbage collector; ``_use()`` is the handle, or ValueError once closed.
    ``_lock`` serialises the calls on the object (ctypes lets go of the GIL
    during a call): every call that uses the handle holds it. Such an object
    is its library object: it cannot be copied or pickled."""

    _handle = None
    _free = None  # the name of the library's function that frees the handle
    _what = "object"

    def __init__(self, lib):
        self._lib = lib
        self._lock = threading.RLock()

    def _use(self):
        if self._handle is None:
            raise ValueError("the %s is closed" % self._what)
        return self._handle

    def _call(self, function, what, *args):
        """function(handle, *args) under the lock, its status checked."""
        with self._lock:
            return _check(function(self._use(), *args), what)

    def close(self):
        """Frees it at once; any use afterwards raises ValueError."""
        with self._lock:
            if self._handle is not None:
                self._closing()
                getattr(self._lib, self._free)(self._handle)
                self._handle = None

    def _closing(self):
        """What goes before the handle is freed (under the lock)."""

    def _refuse_copy(self, *args):
        raise TypeError(
            "a tarvelin.%s cannot be copied or pickled: it is one object of the library "
            "(make another, or for a node save a checkpoint)" % type(self).__name__
        )

    __copy__ = __deepcopy__ = __reduce__ = __reduce_ex__ = __getstate__ = _refuse_copy

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:  # noqa: BLE001 - at interpreter exit the library may be gone
            pass


class Node(_Owner):
    """One node: its five inputs, its hooks and what it publishes.

    ``Node(**inputs)`` starts from the inputs that grow the default tree
    (addLevel False, removeLevel False, aperture 0.5, growDelay 1.0,
    numDiv 3); keyword arguments named by display name set others. The node is
    not started: call ``start()`` first (``play`` does it for a timeline).
    The node holds about 62 MB; ``close()`` (or ``with``) frees it at once.
    """

    def __init__(self, **inputs):
        lib = _library()
        _Owner.__init__(self, lib)
        handle = ctypes.c_void_p()
        _check(lib.tarvelin_node_make(ctypes.byref(handle)), "Node()")
        self._handle = handle
        self._inputs = _Inputs()
        _check(lib.tarvelin_default_inputs(ctypes.byref(self._inputs)), "Node()")
        for name, value in inputs.items():
            if name not in _INPUT_NAMES:
                raise TypeError(
                    "Node() has no input %r (the inputs: %s)" % (name, ", ".join(_INPUT_NAMES))
                )
            setattr(self, name, value)

    # The five inputs, in port order, are properties named by the ports'
    # display names, set on the class when the library is loaded
    # (_name_from_tables).

    _free = "tarvelin_node_free"
    _what = "node"

    @property
    def inputs(self):
        """The five inputs as a dict, by display name, in port order."""
        return {name: getattr(self, name) for name in _INPUT_NAMES}

    def _hook(self, call, kind):
        self._call(call, _STEP_NAMES[kind])

    def start(self):
        """The start hook: resets the tree; the list is empty."""
        self._hook(self._lib.tarvelin_node_start, _STEP_START)

    def enable(self):
        """The enable hook: nothing changes."""
        self._hook(self._lib.tarvelin_node_enable, _STEP_ENABLE)

    def disable(self):
        """The disable hook: the list is empty; the tree is left as it is."""
        self._hook(self._lib.tarvelin_node_disable, _STEP_DISABLE)

    def stop(self):
        """The stop hook: nothing changes."""
        self._hook(self._lib.tarvelin_node_stop, _STEP_STOP)

    def apply(self, step):
        """Applies one timeline ``Step`` as ``tarvelin play`` does (a node never
        started is started before any step that is not a start); an
        execution sets the node's inputs to the step's first. Returns
        ``list`` after an execution, else None."""
        if not isinstance(step, Step):
            raise TypeError("apply() takes a tarvelin.Step, not %s" % type(step).__name__)
        kinds = {name: kind for kind, name in _STEP_NAMES.items()}
        if step.kind not in kinds:
            raise ValueError("a step's kind is one of %s, not %r" % (", ".join(kinds), step.kind))
        execute = step.kind == "execute"
        if execute:
            if step.inputs is None or len(step.inputs) != len(_INPUT_NAMES):
                raise ValueError("an execution's inputs are five values in port order")
        c = _Step()
        c.kind = kinds[step.kind]
        c.line = _step_line(step.line)
        with self._lock:
            if execute:
                before = _Inputs.from_buffer_copy(self._inputs)
                try:
                    for name, value in zip(_INPUT_NAMES, step.inputs):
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
        held = _HeldList(self)
        return _readonly_view(held.entries, held.count * 4, (held.count, 4), numpy.float32, held)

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
        """The levels the list shows, root included: 0 for an empty list, None
        when it cannot be told (a list grown with another numDiv)."""
        out = ctypes.c_int32()
        self._call(self._lib.tarvelin_node_levels, "levels", ctypes.byref(out))
        return None if out.value < 0 else out.value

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

    def tubes(self, sides=6, radius=0.045):
        """The tube mesh of ``--glb --tubes`` for the list: (positions (V, 3)
        float32, normals (V, 3) float32, triangles (T, 3) uint32), read-only
        arrays of their own. ``sides`` is an int from 3 to 24, ``radius`` a
        real number above 0, at most 1 (times a segment's length)."""
        if isinstance(sides, bool) or not isinstance(sides, (int, numpy.integer)):
            raise TypeError("sides is an int from 3 to 24, not %s" % type(sides).__name__)
        if not 3 <= sides <= 24:
            raise ValueError("sides must be from 3 to 24, not %d" % sides)
        if isinstance(radius, (bool, numpy.bool_)) or not isinstance(
            radius, (int, float, numpy.integer, numpy.floating)
        ):
            raise TypeError("radius is a number, not %s" % type(radius).__name__)
        if not 0 < radius <= 1:
            raise ValueError("radius must be above 0 and at most 1, not %r" % radius)
        m = _Mesh()
        with self._lock:
            self._call(self._lib.tarvelin_node_tubes, "tubes", int(sides), float(radius), ctypes.byref(m))
            v, i = m.vertex_count, m.index_count
            return (
                _readonly_copy(m.positions, v * 3, (v, 3), numpy.float32),
                _readonly_copy(m.normals, v * 3, (v, 3), numpy.float32),
                _readonly_copy(m.indices, i, (i // 3, 3), numpy.uint32),
            )


# the inputs' display names in port order, from the port table when the
# library is loaded (_name_from_tables)
_INPUT_NAMES = ()


class Checkpoint(_Owner):
    """A node's state saved by ``Node.checkpoint()``, immutable, independent
    of the node (it outlives it). ``bytes`` is all it holds, ``list_bytes``
    of which its list and the list's index pairs (about 32 MB at 13 levels);
    checkpoints saved in a row from one node with no change of its list
    share one copy of it, and have the same ``list_id``. ``close()`` (or
    ``with``) frees it at once."""

    def __init__(self, lib, handle):
        _Owner.__init__(self, lib)
        self._handle = handle
        info = _CheckpointInfo()
        _check(lib.tarvelin_checkpoint_size(handle, ctypes.byref(info)), "checkpoint")
        self.bytes = info.bytes
        self.list_bytes = info.list_bytes
        self.list_id = info.list_id

    _free = "tarvelin_checkpoint_free"
    _what = "checkpoint"


# --- timelines -----------------------------------------------------------------


def _step_line(line):
    """A step's line as the library holds it: an int from 0 to 2**64 - 1."""
    if isinstance(line, (bool, numpy.bool_)) or not isinstance(line, (int, numpy.integer)):
        raise TypeError("a step's line is an int, not %s" % type(line).__name__)
    if not 0 <= line <= _MAX_COUNT:
        raise ValueError("a step's line is from 0 to 2**64 - 1, not %d" % line)
    return int(line)


class Step(collections.namedtuple("Step", "kind line inputs")):
    """One step of a timeline: ``kind`` "execute" or a hook's name (start,
    enable, disable or stop); ``line`` where it stands, 1-based (an int from 0
    to 2**64 - 1); ``inputs`` for an execution the five input values in port
    order (addLevel, removeLevel, aperture, growDelay, numDiv), else None."""

    __slots__ = ()

    def __new__(cls, kind, line, inputs):
        return super().__new__(cls, kind, _step_line(line), inputs)


def _step_of(step):
    """The Step a tarvelin_step holds."""
    i = step.inputs
    inputs = (
        (bool(i.add_level), bool(i.remove_level), i.aperture, i.delay, i.num_div)
        if step.kind == _STEP_EXECUTE
        else None
    )
    return Step(_STEP_NAMES[step.kind], step.line, inputs)


class Timeline(_Owner):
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
        lib = _library()
        _Owner.__init__(self, lib)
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
            _check(lib.tarvelin_timeline_read(name, ctypes.byref(handle)), None)
        else:
            if isinstance(text, str):
                text = text.encode("utf-8", "surrogateescape")
            if not isinstance(text, (bytes, bytearray)):
                raise TypeError("a timeline's text is str or bytes, not %s" % type(text).__name__)
            data = bytes(text)
            _check(lib.tarvelin_timeline_parse(data, len(data), ctypes.byref(handle)), "<text>")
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
            return _check(self._lib.tarvelin_cursor_next(cursor, ctypes.byref(step)), "timeline") != _STATUS_DONE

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
            step = _Step()
            while self._next(cursor, step):
                yield _step_of(step)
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
        step = _Step()
        while timeline._next(cursor, step):
            with node._lock:
                node._call(lib.tarvelin_node_apply, "play", ctypes.byref(step))
                if step.kind == _STEP_EXECUTE:
                    entries = node.list
                else:
                    continue
            yield entries
    finally:
        timeline._end(cursor)
