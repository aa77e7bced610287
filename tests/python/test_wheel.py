"""The wheel as a user gets it: pip installs it, offline, into a fresh
virtual environment, and it works from another folder with nothing on the
path but the environment: the package, its types, and the library inside it."""

import os
import subprocess
import sys
import textwrap
import zipfile

import pytest

WHEEL = os.environ.get("TARVELIN_WHEEL")
pytestmark = pytest.mark.skipif(not WHEEL, reason="no wheel built (TARVELIN_WHEEL)")

USE = textwrap.dedent("""
    import json, os, tarvelin
    from tarvelin import _library
    node = tarvelin.Node(addLevel=True)
    node.start()
    for _ in range(5):
        node.execute()
    package = os.path.dirname(tarvelin.__file__)
    print(json.dumps({
        "package": package,
        "library": os.path.realpath(_library.library()._name),
        "version": tarvelin.__version__,
        "library_version": tarvelin.library_version(),
        "levels": node.levels,
        "trace": tarvelin.trace_line(1, node.list),
        "typed": sorted(f for f in os.listdir(package) if f.endswith((".pyi", ".typed"))),
    }))
""")


def test_pip_installs_the_wheel_offline_and_it_runs_from_another_folder(tmp_path):
    import json

    import platform

    import tarvelin  # the build's package, to compare with
    from tarvelin import _platforms

    # the library of this machine's platform, in its folder
    library = _platforms.relative_path(_platforms.tag_of(platform.system(), platform.machine()))

    name = os.path.basename(WHEEL)
    assert name.startswith("tarvelin-%s-py3-none-" % tarvelin.__version__), name
    with zipfile.ZipFile(WHEEL) as z:
        inside = z.namelist()
    assert "tarvelin/py.typed" in inside and "tarvelin/__init__.pyi" in inside
    assert "tarvelin/" + library in inside
    assert not [f for f in inside if "__pycache__" in f or f.endswith(".in")]

    venv = tmp_path / "venv"
    # Debian's numpy and pip from the system's packages (seeding the
    # environment with a pip of its own takes 1.7 s); the wheel alone in it
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)],
                   check=True)
    python = str(venv / "bin" / "python")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "TARVELIN_LIBRARY")}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps", "-q", WHEEL],
                   check=True, env=env, cwd=str(tmp_path))
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    said = subprocess.run([python, "-c", USE], check=True, env=env, cwd=str(elsewhere),
                          capture_output=True, text=True)
    got = json.loads(said.stdout)
    assert got["package"].startswith(str(venv)), got
    assert got["library"] == os.path.join(os.path.realpath(got["package"]), library)
    assert got["version"] == got["library_version"] == tarvelin.__version__
    node = tarvelin.Node(addLevel=True)
    node.start()
    for _ in range(5):
        node.execute()
    assert got["levels"] == 5 and got["trace"] == tarvelin.trace_line(1, node.list)
    assert got["typed"] == ["__init__.pyi", "py.typed"]
