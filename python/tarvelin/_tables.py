"""What the library describes: its version, the port table and the limits."""

import ctypes

import numpy

from . import _abi
from ._library import check, library, port_info


def library_version():
    """The library's version as text, "0.2.0"."""
    return library().tarvelin_version_string().decode()


def ports():
    """The patch's ports in port order, from the core's port table: one dict a
    port with ``key``, ``display_name``, ``field`` (the timeline's name),
    ``kind`` ("boolean", "real", "count", "structure"), ``default``,
    ``minimum`` and ``maximum`` (the usual range a control offers),
    ``step`` (a control's step in it, 0 for a switch) and ``description``
    (what the port does, a sentence for a tooltip)."""
    lib = library()
    out = []
    for k in range(lib.tarvelin_port_count()):
        p = port_info(lib, k)
        description = ctypes.c_char_p()
        check(lib.tarvelin_port_description(k, ctypes.byref(description)), "port %d" % k)
        out.append(
            {
                "key": p.key.decode(),
                "display_name": p.display_name.decode(),
                "field": p.field.decode(),
                "kind": _abi.PORT_KINDS.get(p.kind, "unknown"),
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
    above it acts as it), ``list_capacity`` (1594320 entries), and the tube
    mesh's: ``min_tube_sides`` and ``max_tube_sides`` (3 and 24) and the
    defaults ``tube_sides`` (6) and ``tube_radius`` (0.045, of a segment's
    length)."""
    out = _abi.Limits()
    check(library().tarvelin_limits(ctypes.byref(out)), "limits")
    values = {name: getattr(out, name) for name, _ in _abi.Limits._fields_}
    # a single-precision limit as its shortest decimal (0.045, not
    # 0.04500000178813934): the same float when it is passed back
    for name, ctype in _abi.Limits._fields_:
        if ctype is ctypes.c_float:
            values[name] = float(str(numpy.float32(values[name])))
    return values
