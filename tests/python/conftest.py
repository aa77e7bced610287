"""Where the Python tests find what they test. Under ctest, the environment
its test sets: PYTHONPATH on the build's package, the program, the
timelines, the wheel. Run by hand (`/usr/bin/python3 -m pytest tests/python`),
the build that TARVELIN_BUILD_DIR names, else the checkout's build/: its
package, and its program, timeline writer and wheel where it has them. With
no package built there, every test is skipped, saying what to build."""

import glob
import importlib.util
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _use_build():
    if importlib.util.find_spec("tarvelin") is not None:
        return  # on the path already (ctest's PYTHONPATH, or installed)
    build = os.path.abspath(os.environ.get("TARVELIN_BUILD_DIR", os.path.join(ROOT, "build")))
    python = os.path.join(build, "python")
    if not os.path.exists(os.path.join(python, "tarvelin", "__init__.py")):
        return (
            "no Python package built in %s: build it first (cmake --preset default && cmake "
            "--build build --target tarvelin_python tarvelin_python_wheel tarvelin-write-timelines), "
            "or name another build with TARVELIN_BUILD_DIR" % python
        )
    sys.path.insert(0, python)
    # the child interpreters the tests start import it too
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [python, os.environ.get("PYTHONPATH")]))
    found = {
        "TARVELIN_EXE": os.path.join(build, "bin", "tarvelin"),
        "TARVELIN_WRITE_TIMELINES": os.path.join(build, "bin", "tarvelin-write-timelines"),
    }
    for name, path in found.items():
        if os.path.exists(path):
            os.environ.setdefault(name, path)
    wheels = sorted(glob.glob(os.path.join(python, "dist", "tarvelin-*.whl")))
    if len(wheels) == 1:
        os.environ.setdefault("TARVELIN_WHEEL", wheels[0])
    return None


MISSING = _use_build()
os.environ.setdefault(
    "TARVELIN_TIMELINES",
    os.pathsep.join(os.path.join(ROOT, d) for d in ("tests/program/timelines", "examples/timelines")),
)


class _Unbuilt(pytest.File):
    """A test file whose package is not built: one case, skipped, saying why
    (instead of the file's import failing)."""

    def collect(self):
        yield _Skipped.from_parent(self, name="package")


class _Skipped(pytest.Item):
    def runtest(self):
        pytest.skip(MISSING)


def pytest_pycollect_makemodule(module_path, parent):
    if MISSING:
        return _Unbuilt.from_parent(parent, path=module_path)
    return None
