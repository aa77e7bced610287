"""Finding and loading libtarvelin: the file TARVELIN_LIBRARY names when it is
set, else the one inside this package for the machine it runs on (in the
folder of its platform, _platforms.py); loaded at the first use, its functions
declared, its major version checked against the package's, and the tables the
package is named from read (the hooks' step kinds, the five input ports)."""

import ctypes
import os
import platform
import struct
import threading

from . import _abi, _platforms
from ._errors import LibraryNotFoundError, error_of
from ._version import LIBRARY_MAJOR, __version__

# step kind -> its name: "execute", then the hooks' names from the hook table
STEP_NAMES = {}
# the five input ports (_abi.Port) in port order: port k is member k of
# tarvelin_inputs
INPUT_PORTS = ()

_lib = None
_loading = threading.Lock()
_on_load = []  # what is named from the tables, called once the library is loaded


def package_folder():
    return os.path.dirname(os.path.abspath(__file__))


def library_path(system=None, machine=None):
    """The library for the machine platform.system() `system` and
    platform.machine() `machine` name (by default the one this runs on), in
    the folder of its platform in the package; raises LibraryNotFoundError
    naming the machine and the platforms the package carries when it has
    none for it."""
    here = package_folder()
    system = platform.system() if system is None else system
    machine = platform.machine() if machine is None else machine
    try:
        tag = _platforms.choose(system, machine, _platforms.carried(here),
                                struct.calcsize("P") * 8)
    except LookupError as e:
        raise LibraryNotFoundError(
            "libtarvelin could not be loaded: %s (in %s; or name a library in the environment "
            "variable TARVELIN_LIBRARY)" % (e, here)) from None
    return os.path.join(here, _platforms.relative_path(tag))


def _open():
    named = os.environ.get("TARVELIN_LIBRARY")
    path = named or library_path()
    if not os.path.exists(path):
        raise LibraryNotFoundError(
            "libtarvelin could not be loaded (%s: no such file), the file the environment "
            "variable TARVELIN_LIBRARY names" % path)
    try:
        return ctypes.CDLL(path)
    except OSError as e:
        raise LibraryNotFoundError(
            "libtarvelin could not be loaded (%s: %s)%s" % (
                path, e, ", the file the environment variable TARVELIN_LIBRARY names" if named
                else ": the package's library for this machine")) from None


def _declare(lib):
    for name, (restype, argtypes) in _abi.FUNCTIONS.items():
        try:
            f = getattr(lib, name)
        except AttributeError:
            raise LibraryNotFoundError(
                "%s is not libtarvelin: it has no %s" % (lib._name, name)
            ) from None
        f.restype = restype
        f.argtypes = argtypes
    major = lib.tarvelin_version() // 10000
    if major != LIBRARY_MAJOR:
        raise LibraryNotFoundError(
            "%s is libtarvelin %s; this package (%s) works with libtarvelin %d.x"
            % (lib._name, lib.tarvelin_version_string().decode(), __version__, LIBRARY_MAJOR)
        )


def _checked(lib, status, what):
    if status not in (_abi.STATUS_OK, _abi.STATUS_DONE):
        raise error_of(lib, status, what)


def port_info(lib, k):
    p = _abi.Port()
    _checked(lib, lib.tarvelin_port_info(k, ctypes.byref(p)), "port %d" % k)
    return p


def _read_tables(lib):
    global INPUT_PORTS
    names = {_abi.STEP_EXECUTE: "execute"}
    for k in range(lib.tarvelin_hook_count()):
        name = ctypes.c_char_p()
        _checked(lib, lib.tarvelin_hook_name(k, ctypes.byref(name)), "hook %d" % k)
        names[_abi.STEP_START + k] = name.value.decode()
    STEP_NAMES.clear()
    STEP_NAMES.update(names)
    INPUT_PORTS = tuple(port_info(lib, k) for k in range(len(_abi.Inputs._fields_)))


def on_load(name_from_tables):
    """Has `name_from_tables(lib)` called once the library is loaded (at once
    if it is)."""
    _on_load.append(name_from_tables)
    if _lib is not None:
        name_from_tables(_lib)


def library():
    """The loaded library, its functions declared; loaded at the first use."""
    global _lib
    if _lib is not None:
        return _lib
    with _loading:
        if _lib is None:
            lib = _open()
            _declare(lib)
            _read_tables(lib)
            for name_from_tables in _on_load:
                name_from_tables(lib)
            _lib = lib
    return _lib


def check(status, what):
    """`status` when it is not a failure; else raises the exception it calls for."""
    if status in (_abi.STATUS_OK, _abi.STATUS_DONE):
        return status
    raise error_of(library(), status, what)
