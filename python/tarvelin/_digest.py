"""The trace's forms of a list: its digest and its line."""

import ctypes

import numpy

from ._library import check, library


def digest(entries):
    """The 64-bit FNV-1a digest of an (N, 4) float32 list as ``tarvelin play
    --trace`` writes it: 16 lowercase hexadecimal digits."""
    a = numpy.ascontiguousarray(entries, dtype=numpy.float32)
    if a.ndim != 2 or a.shape[1] != 4:
        raise ValueError("a list is (N, 4) float32, not of shape %s" % (a.shape,))
    out = ctypes.c_uint64()
    p = a.ctypes.data_as(ctypes.POINTER(ctypes.c_float)) if len(a) else None
    check(library().tarvelin_digest(p, len(a), ctypes.byref(out)), "digest")
    return "%016x" % out.value


def trace_line(n, entries):
    """One line of ``tarvelin play --trace`` for execution `n`: "N ENTRIES DIGEST"."""
    return "%d %d %s" % (n, len(entries), digest(entries))
