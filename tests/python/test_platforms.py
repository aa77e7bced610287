"""Which library the package loads on which machine: the choice from what
platform.system() and platform.machine() say there and what the package
carries, each platform's name and the ones carried in the error where it
carries none for the machine (macOS today); and the loader over the build's
own package, which carries this machine's library alone."""

import os
import platform

import pytest

import tarvelin
from tarvelin import _library, _platforms

ALL = list(_platforms.PLATFORMS)
EVERY = "Linux x86-64, Linux arm64 and Windows x86-64"


@pytest.mark.parametrize("system, machine, carried, bits, chosen", [
    ("Linux", "x86_64", ALL, 64, "linux_x86_64"),
    ("Linux", "aarch64", ALL, 64, "linux_aarch64"),
    ("Linux", "arm64", ALL, 64, "linux_aarch64"),
    ("Windows", "AMD64", ALL, 64, "win_amd64"),  # what 64-bit Windows says
    ("Linux", "x86_64", ["linux_x86_64"], 64, "linux_x86_64"),
    ("Linux", "aarch64", ["linux_aarch64", "win_amd64"], 64, "linux_aarch64"),
])
def test_the_machine_gets_its_platforms_library(system, machine, carried, bits, chosen):
    assert _platforms.choose(system, machine, carried, bits) == chosen


@pytest.mark.parametrize("system, machine, carried, bits, says", [
    ("Darwin", "arm64", ALL, 64, ["no libtarvelin for macOS arm64", "carries the library for " + EVERY]),
    ("Darwin", "x86_64", ALL, 64, ["no libtarvelin for macOS x86_64", EVERY]),
    ("Windows", "ARM64", ALL, 64, ["for Windows ARM64", EVERY]),
    ("Linux", "armv7l", ALL, 64, ["for Linux armv7l", EVERY]),
    ("FreeBSD", "amd64", ALL, 64, ["for FreeBSD amd64", EVERY]),
    ("", "", ALL, 64, ["for an unknown system (unknown machine)"]),
    # a 32-bit Python on 64-bit Windows says AMD64 too
    ("Windows", "AMD64", ALL, 32, ["for a 32-bit Python on Windows x86-64", EVERY]),
    # a platform the table knows, left out of this package
    ("Linux", "x86_64", ["win_amd64"], 64,
     ["no libtarvelin for Linux x86-64", "carries the library for Windows x86-64"]),
    ("Linux", "aarch64", ["linux_x86_64", "win_amd64"], 64,
     ["for Linux arm64", "for Linux x86-64 and Windows x86-64"]),
    ("Windows", "AMD64", [], 64, ["for Windows x86-64", "carries the library for none"]),
])
def test_a_machine_without_a_library_is_told_which_it_is_and_what_is_carried(
        system, machine, carried, bits, says):
    with pytest.raises(LookupError) as e:
        _platforms.choose(system, machine, carried, bits)
    assert all(w in str(e.value) for w in says), str(e.value)


def test_each_platform_has_a_folder_of_its_own_and_a_file_its_system_loads():
    paths = [_platforms.relative_path(t) for t in ALL]
    assert len(set(os.path.dirname(p) for p in paths)) == len(ALL)
    for tag in ALL:
        p = _platforms.PLATFORMS[tag]
        assert p.file.endswith(".dll" if p.system == "Windows" else ".so"), tag
        # each machine name is this platform's alone
        assert all(_platforms.tag_of(p.system, m) == tag for m in p.machines)


def test_the_loader_over_the_builds_package():
    here = _platforms.tag_of(platform.system(), platform.machine())
    package = os.path.dirname(tarvelin.__file__)
    assert _platforms.carried(package) == [here]
    path = _library.library_path()
    assert path == os.path.join(package, _platforms.relative_path(here)) and os.path.isfile(path)
    assert os.path.samefile(_library.library()._name, path)
    with pytest.raises(tarvelin.LibraryNotFoundError) as e:
        _library.library_path("Darwin", "arm64")
    said = str(e.value)
    for words in ("no libtarvelin for macOS arm64",
                  "carries the library for " + _platforms.PLATFORMS[here].name, package,
                  "TARVELIN_LIBRARY"):
        assert words in said, said
