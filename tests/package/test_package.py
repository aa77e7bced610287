"""What scripts/package made from the builds (TARVELIN_PACKAGE_BUILDS, this
build first): the add-on's zip carries every built platform's library, the
very file the build made, at the place the package's loader looks for it, and
each is the kind of file its platform loads (as binutils reads its header);
a wheel a platform, holding its own library alone, tagged so that pip here
installs the Linux x86-64 one and refuses the others."""

import hashlib
import os
import subprocess
import sys
import zipfile

import pytest

import _platforms

PACKAGE = os.environ["TARVELIN_PACKAGE"]
BUILDS = os.environ["TARVELIN_PACKAGE_BUILDS"].split(":")
VERSION = os.environ["TARVELIN_VERSION"]
ZIP = os.path.join(PACKAGE, "tarvelin_tree-%s.zip" % VERSION)
DIST = os.path.join(PACKAGE, "dist")

# what binutils says of each kind of library: (command, words its output holds)
SAID_OF_KIND = {
    ("ELF", "x86-64"): (["readelf", "-h"], ["ELF64", "Advanced Micro Devices X86-64"]),
    ("ELF", "aarch64"): (["readelf", "-h"], ["ELF64", "AArch64"]),
    ("PE", "x86-64"): (["objdump", "-f"], ["file format pei-x86-64"]),  # PE32+
}


def built_libraries():
    """The library each build that has one made, whatever its platform."""
    found = []
    for build in BUILDS:
        named = os.path.join(build, "libtarvelin.path")
        if os.path.isfile(named):
            with open(named) as f:
                path = f.read().strip()
            if os.path.isfile(path):
                found.append(path)
    return found


def digest(data):
    return hashlib.sha256(data).hexdigest()


def kind_said(path):
    """The table's kind of the library at `path`, by what binutils says of it."""
    kinds = []
    for kind, (command, words) in SAID_OF_KIND.items():
        r = subprocess.run(command + [path], capture_output=True, text=True)
        if r.returncode == 0 and all(w in r.stdout for w in words):
            kinds.append(kind)
    assert len(kinds) == 1, "%s: %s" % (path, kinds)
    return kinds[0]


def library_names(names, inside):
    """The names under `inside` that are libraries, not the package's modules."""
    return sorted(n[len(inside):] for n in names if n.startswith(inside)
                  and not n.endswith("/") and not n.endswith((".py", ".pyi", ".typed")))


@pytest.fixture(scope="module")
def carried(tmp_path_factory):
    """tag -> the library's bytes, as the zip carries it at the loader's place."""
    inside = "tarvelin_tree/tarvelin/"
    with zipfile.ZipFile(ZIP) as z:
        names = z.namelist()
        libraries = library_names(names, inside)
        tags = [t for t in _platforms.PLATFORMS
                if inside + _platforms.relative_path(t) in names]
        # nothing else: no library of the build left beside the modules
        assert libraries == sorted(_platforms.relative_path(t) for t in tags)
        return {t: z.read(inside + _platforms.relative_path(t)) for t in tags}


def test_the_zip_carries_each_built_library_at_the_loader_place_and_of_its_kind(carried, tmp_path):
    built = {digest(open(p, "rb").read()): p for p in built_libraries()}
    assert built, "no build's library found in %s" % BUILDS
    # every build's library is in, unchanged, and nothing that no build made
    assert sorted(digest(b) for b in carried.values()) == sorted(built)
    for tag, data in carried.items():
        path = tmp_path / tag
        path.write_bytes(data)
        assert kind_said(str(path)) == _platforms.PLATFORMS[tag].kind, (tag, built[digest(data)])
    if os.environ.get("TARVELIN_PACKAGE_PLATFORMS") == "all":
        assert list(carried) == list(_platforms.PLATFORMS), "carried: %s" % list(carried)


def test_a_wheel_for_each_platform_carried_with_its_library_alone(carried):
    wheels = sorted(os.listdir(DIST))
    assert wheels == sorted("tarvelin-%s-py3-none-%s.whl" % (VERSION, t) for t in carried)
    for tag in carried:
        with zipfile.ZipFile(os.path.join(DIST, "tarvelin-%s-py3-none-%s.whl" % (VERSION, tag))) as w:
            names = w.namelist()
            assert library_names(names, "tarvelin/") == [_platforms.relative_path(tag)], tag
            assert w.read("tarvelin/" + _platforms.relative_path(tag)) == carried[tag]
            (metadata,) = [n for n in names if n.endswith(".dist-info/WHEEL")]
            assert "Tag: py3-none-%s" % tag in w.read(metadata).decode().splitlines()
            assert "tarvelin/__init__.py" in names and not [n for n in names if "__pycache__" in n]


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    """A fresh environment with the system's numpy, and the system's pip
    offline (seeding the environment with a pip of its own takes 1.7 s)."""
    folder = tmp_path_factory.mktemp("venv")
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(folder)],
                   check=True)
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    return str(folder / "bin" / "python"), env


def test_pip_here_installs_the_linux_x86_64_wheel_and_refuses_the_others(carried, venv, tmp_path):
    python, env = venv
    here = _platforms.tag_of(*_uname())
    assert here in carried, (here, list(carried))
    for tag in carried:
        wheel = os.path.join(DIST, "tarvelin-%s-py3-none-%s.whl" % (VERSION, tag))
        r = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps", "-q", wheel],
                           env=env, cwd=str(tmp_path), capture_output=True, text=True)
        if tag == here:
            assert r.returncode == 0, r.stderr
        else:
            assert r.returncode != 0 and "is not a supported wheel on this platform" in r.stderr, tag
    # the installed package loads the library of this platform from its folder and runs
    use = ("import os, tarvelin; n = tarvelin.Node(addLevel=True); n.start(); n.execute(); "
           "n.execute(); print(tarvelin._library.library()._name); print(n.levels)")
    r = subprocess.run([python, "-c", use], env=env, cwd=str(tmp_path), capture_output=True,
                       text=True, check=True)
    loaded, levels = r.stdout.split()
    assert loaded.endswith(os.path.join("site-packages", "tarvelin", _platforms.relative_path(here)))
    assert levels == "2"


def _uname():
    import platform

    return platform.system(), platform.machine()
