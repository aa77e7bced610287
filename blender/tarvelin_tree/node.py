# The bundled Python package, and what the add-on takes from its port table.
from . import tarvelin  # the package the build copies here, with libtarvelin

# The five input ports in port order, as the package describes them: dicts with
# display_name, field, kind ("boolean", "real", "count"), default, minimum,
# maximum.
INPUT_PORTS = tuple(p for p in tarvelin.ports() if p["kind"] != "structure")
INPUT_NAMES = tuple(p["display_name"] for p in INPUT_PORTS)

