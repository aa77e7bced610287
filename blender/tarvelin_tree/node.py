# The bundled Python package, and what the add-on takes from its port table.
from . import tarvelin  # the package the build copies here, with libtarvelin

# The five input ports in port order, as the package describes them: dicts with
# display_name, field, kind ("boolean", "real", "count"), default, minimum,
# maximum.
INPUT_PORTS = tuple(p for p in tarvelin.ports() if p["kind"] != "structure")
INPUT_NAMES = tuple(p["display_name"] for p in INPUT_PORTS)


def timeline_steps(timeline):
    """Each step of a tarvelin.Timeline in order: (kind, line, inputs), kind
    "execute", "start", "enable", "disable" or "stop", inputs a tuple in port
    order for an execution. The package has no public iterator over a
    timeline's steps yet, so this reads them through its own declarations of
    the library (tarvelin_timeline_next, beside the ones it declares)."""
    import ctypes

    lib = tarvelin._library()
    next_step = lib.tarvelin_timeline_next
    next_step.restype = ctypes.c_int
    next_step.argtypes = [ctypes.c_void_p, ctypes.POINTER(tarvelin._Step)]
    tarvelin._check(lib.tarvelin_timeline_rewind(timeline._handle), "timeline")
    step = tarvelin._Step()
    while True:
        status = next_step(timeline._handle, ctypes.byref(step))
        if status == tarvelin._STATUS_DONE:
            return
        tarvelin._check(status, "timeline")
        kind = tarvelin._STEP_NAMES[step.kind]
        i = step.inputs
        values = (i.add_level, i.remove_level, i.aperture, i.delay, i.num_div)
        yield kind, step.line, values if kind == "execute" else None
