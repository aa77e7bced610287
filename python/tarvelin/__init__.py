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
``tarvelin.dll`` on Windows) in this package's own folder, where the wheel
and ``cmake --install`` put it (no other folder is searched); it is loaded
at the first use, and ``LibraryNotFoundError`` (an ImportError) says where it
was looked for, or that the file found is another library or another major
version. ``__version__`` is the package's, the library's it was built with.

The modules, one job each: ``_abi`` (the header's structures, codes and
signatures), ``_library`` (finding and loading the library, its tables),
``_errors``, ``_owner`` (a library object's handle, lock and end), ``_node``
(the node, its checkpoints and list views), ``_step`` and ``_timeline``
(timelines and play), ``_digest`` (the trace's forms), ``_tables`` (ports,
limits, version); ``__init__.pyi`` types the public names.

Errors: ``TypeError`` and ``ValueError`` for an input of the wrong type or
out of its port's range (and any argument of a wrong type or value), ``NotStartedError`` for an execution before the first
start, ``TimelineError`` (a ValueError) for a bad timeline line, ``OSError``
for a timeline file that cannot be read, ``TarvelinError`` for anything else
the library refuses.
"""

from ._digest import digest, trace_line
from ._errors import LibraryNotFoundError, NotStartedError, TarvelinError, TimelineError
from ._node import Checkpoint, Node
from ._step import Step
from ._tables import library_version, limits, ports
from ._timeline import Timeline, play
from ._version import __version__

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
