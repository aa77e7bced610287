"""What owns one object of the library (a node, a checkpoint, a timeline):
its handle, its lock and its end."""

import threading

from ._library import check


class Owner:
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
            return check(function(self._use(), *args), what)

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
