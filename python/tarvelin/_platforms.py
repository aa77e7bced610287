"""The platforms the package can carry libtarvelin for, and which one a machine
is. Each platform's library lives in a folder of the package named by the
platform's wheel tag (the tag pip matches), so that a wheel, the build's
package and the Blender add-on's zip all hold it at the same place, and one
package may carry several. The loader asks `choose` for the machine it runs
on; scripts/package lays the builds' libraries out by `PLATFORMS`.

Needs nothing but the standard library: scripts/package reads it from the
source tree."""

import collections
import os

Platform = collections.namedtuple("Platform", "name system machines file kind")

# tag -> the platform: its name for people, what platform.system() says there,
# what platform.machine() may say there (lower case), the library's file name
# in the tag's folder, and the kind of file it is (ELF or PE, and the machine)
PLATFORMS = collections.OrderedDict([
    ("linux_x86_64", Platform("Linux x86-64", "Linux", ("x86_64", "amd64"), "libtarvelin.so",
                              ("ELF", "x86-64"))),
    ("linux_aarch64", Platform("Linux arm64", "Linux", ("aarch64", "arm64"),
                               "libtarvelin.so", ("ELF", "aarch64"))),
    ("win_amd64", Platform("Windows x86-64", "Windows", ("amd64", "x86_64"), "tarvelin.dll",
                           ("PE", "x86-64"))),
])

# what platform.system() says on systems people know by another name
_SYSTEM_NAMES = {"Darwin": "macOS"}


def relative_path(tag):
    """Where the library of the platform `tag` is, relative to the package."""
    return os.path.join(tag, PLATFORMS[tag].file)


def carried(package_folder):
    """The tags of the platforms whose library is in `package_folder`, in
    table order."""
    return [tag for tag in PLATFORMS
            if os.path.isfile(os.path.join(package_folder, relative_path(tag)))]


def tag_of(system, machine):
    """The tag of the platform that platform.system() `system` and
    platform.machine() `machine` name, or None when it is none of the table's."""
    for tag, p in PLATFORMS.items():
        if system == p.system and machine.lower() in p.machines:
            return tag
    return None


def names(tags):
    """'A', 'A and B', 'A, B and C' of the platforms `tags`."""
    said = [PLATFORMS[t].name for t in tags]
    if len(said) < 2:
        return "".join(said) or "none"
    return ", ".join(said[:-1]) + " and " + said[-1]


def choose(system, machine, carried_tags, bits=64):
    """The tag of the library to load on the machine platform.system()
    `system`, platform.machine() `machine` names, from the `carried_tags`, for
    a Python of `bits` bits (a 32-bit Python on a 64-bit system says the
    system's machine but loads no 64-bit library); raises LookupError naming
    the machine and the platforms carried when there is none for it."""
    tag = tag_of(system, machine)
    if tag is not None and tag in carried_tags and bits == 64:
        return tag
    machine_name = PLATFORMS[tag].name if tag else "%s %s" % (
        _SYSTEM_NAMES.get(system, system or "an unknown system"), machine or "(unknown machine)")
    if bits != 64:
        machine_name = "a %d-bit Python on %s" % (bits, machine_name)
    raise LookupError(
        "this package has no libtarvelin for %s (platform.system() %r, platform.machine() %r); "
        "it carries the library for %s" % (machine_name, system, machine, names(carried_tags)))

if __name__ == "__main__":
    # _platforms.py TAG: where the library of TAG goes, for the build
    import sys

    if len(sys.argv) != 2 or sys.argv[1] not in PLATFORMS:
        sys.exit("no platform %r: the package knows %s" % (sys.argv[1:], ", ".join(PLATFORMS)))
    print(relative_path(sys.argv[1]).replace(os.sep, "/"))
