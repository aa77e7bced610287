# The bundled Python package over libtarvelin, loaded when the add-on is
# registered (not when it is imported), and what the add-on takes from its
# port table. A library that is missing or built for another platform leaves
# `problem` saying so, for the interface to show.
tarvelin = None  # the package, once loaded
INPUT_PORTS = ()  # the five input ports in port order, as tarvelin.ports() describes them
INPUT_NAMES = ()
problem = None  # why the library could not be loaded, or None


def load():
    """Loads the package and its library; returns `problem`."""
    global tarvelin, INPUT_PORTS, INPUT_NAMES, problem
    try:
        from . import tarvelin as package  # the package the build copies here

        ports = package.ports()  # the first call loads the library
    except (ImportError, OSError, AttributeError) as e:
        # LibraryNotFoundError is an ImportError; a library without a function
        # the package declares (another version) an AttributeError
        tarvelin, INPUT_PORTS, INPUT_NAMES = None, (), ()
        problem = "Tarvelin Tree cannot run here: %s" % e
        return problem
    tarvelin, problem = package, None
    INPUT_PORTS = tuple(p for p in ports if p["kind"] != "structure")
    INPUT_NAMES = tuple(p["display_name"] for p in INPUT_PORTS)
    return None


def kinds():
    return tuple(p["kind"] for p in INPUT_PORTS)
